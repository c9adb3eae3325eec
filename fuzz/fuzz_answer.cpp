// The host's answer built from an arbitrary service reply: never a success
// without the result saying so, never a failure without a text.
#include "fuzzsupport.h"

#include <interface.h>

// Passes one input through createAnswer twice, first as a success and then as a failure. The
// client is built once and serves every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Interface client;
    const QByteArray input = fuzz::bytes(data, size);

    Interface::ResponseResult succeeded;
    succeeded.success = true;
    succeeded.data = fuzz::replyMap(input);
    const PaymentProcessingAnswer ok = client.createAnswer(succeeded);
    fuzz::require(ok.isSuccess(), "a success result gives a successful answer");
    fuzz::require(ok.getMessage() == tr::Tr(), "a successful answer has no message");
    fuzz::require(ok.getPaymentMethod() == 2, "payment method 2");

    // The success flag is not set here, so the checks below rely on its default being false.
    Interface::ResponseResult failed;
    failed.message = tr::Tr(QStringLiteral("key"), QString::fromUtf8(input));
    // The failure gets the same reply data as the success, so the checks show that createAnswer
    // takes no identifier or sum from it.
    failed.data = succeeded.data;
    const PaymentProcessingAnswer refused = client.createAnswer(failed);
    fuzz::require(!refused.isSuccess(), "a failed result never gives a success");
    fuzz::require(refused.getRRN().isEmpty() && refused.getSum() == 0.0,
                  "a failure carries no identifier and no sum");
    fuzz::require(refused.getMessage() == failed.message, "a failure carries its text");
    return 0;
}
