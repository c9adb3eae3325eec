#pragma once

#include <QFlags>

// The host's enumerations. The host defines more enumerators than these; the
// plug-in relies only on the values named here. Each has a fixed 32-bit
// underlying type, so that every value the host passes is a valid value.

// The host's mark of a card; the plug-in only stores it in answers.
enum CardMark : int { NoCardMark = 0 };

// How an operation was paid. Every answer built from a service reply carries
// ElectronicPaymentMethod.
enum EPaymentMethod : int { NoPaymentMethod = 0, ElectronicPaymentMethod = 2 };

namespace EPaymentProcessingOption {
// Bit flags the host reads from a processing. Their meaning belongs to the
// host; a processing switches on the bits it wants at construction.
enum Option : int { NoOption = 0 };
Q_DECLARE_FLAGS(Options, Option)
} // namespace EPaymentProcessingOption
Q_DECLARE_OPERATORS_FOR_FLAGS(EPaymentProcessingOption::Options)

namespace EPaymentProcessingInfo {
// The texts of the host's QR-code scan dialog.
enum MessageType : int { Title = 0, Message = 1, Error = 2 };
} // namespace EPaymentProcessingInfo
