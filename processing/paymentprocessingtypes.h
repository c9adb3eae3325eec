#pragma once

#include <QFlags>

// The host's enumerations. The host defines more enumerators than these; the
// plug-in relies only on the values named here.

// The host's mark of a card; the plug-in only stores it in answers.
enum CardMark { NoCardMark = 0 };

// How an operation was paid. Every answer built from a service reply carries
// ElectronicPaymentMethod.
enum EPaymentMethod { NoPaymentMethod = 0, ElectronicPaymentMethod = 2 };

namespace EPaymentProcessingOption {
// Bit flags the host reads from a processing. Their meaning belongs to the
// host; a processing switches on the bits it wants at construction.
enum Option { NoOption = 0 };
Q_DECLARE_FLAGS(Options, Option)
} // namespace EPaymentProcessingOption
Q_DECLARE_OPERATORS_FOR_FLAGS(EPaymentProcessingOption::Options)

namespace EPaymentProcessingInfo {
// The texts of the host's QR-code scan dialog.
enum MessageType { Title = 0, Message = 1, Error = 2 };
} // namespace EPaymentProcessingInfo
