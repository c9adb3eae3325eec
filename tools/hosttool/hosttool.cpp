/*
 * Runs one command against a payment plug-in and turns the outcome into an exit code. run() strips
 * the options from a copy of the arguments, loads the plug-in and dispatches; a payment command
 * then fills a request, prints it, calls the plug-in and prints the answer. Reports go to out and
 * problems to err. The commands use processing without a null check, so they may run only after
 * load() has returned true.
 */
#include "hosttool.h"

#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

const char *yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Texts shown on one line: a line feed becomes "\n".
QString oneLine(const QString &text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A label in a column of its own.
QString padded(const QString &label)
{
    // A longer label is not cut and would push its column to the right; the widest one used,
    // "16400 (0x4010)", has 14 characters.
    return label.leftJustified(16);
}

// The quotes make empty texts and outer spaces visible; quotes inside the text are not escaped.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + oneLine(text) + QLatin1Char('"');
}

QString typeName(PaymentProcessingRequest::Type type)
{
    switch (type) {
    case PaymentProcessingRequest::Unknown:
        return QStringLiteral("Unknown (0)");
    case PaymentProcessingRequest::Sale:
        return QStringLiteral("Sale (1)");
    case PaymentProcessingRequest::Reversal:
        return QStringLiteral("Reversal (2)");
    case PaymentProcessingRequest::Return:
        return QStringLiteral("Return (3)");
    }
    // Reached only by a value outside the four named types, which is shown as its bare number.
    return QString::number(int(type));
}

const QList<PaymentProcessingRequest::Type> requestTypes
    = {PaymentProcessingRequest::Unknown, PaymentProcessingRequest::Sale,
       PaymentProcessingRequest::Reversal, PaymentProcessingRequest::Return};

// 16400 is 16384 + 16, so the first entry asks about both bits in one call and the next two about
// each alone.
const QList<int> optionFlags = {16400, 16384, 16, 32};

// A fixed list, so that info() prints the types in this order and has a line for those the plug-in
// leaves out.
const QList<QPair<EPaymentProcessingInfo::MessageType, QString>> messageTypes = {
    {EPaymentProcessingInfo::Title, QStringLiteral("Title (0)")},
    {EPaymentProcessingInfo::Message, QStringLiteral("Message (1)")},
    {EPaymentProcessingInfo::Error, QStringLiteral("Error (2)")},
};

} // namespace

HostTool::HostTool(const QStringList &arguments)
    : arguments(arguments)
    , out(stdout)
    , err(stderr)
{
    // Without a codec the streams would follow the locale, and the output would differ between
    // machines.
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
}

// Also covers a load that failed: deleting null does nothing, and an object that failed the
// interface cast is still released. main() declares the tool after the application object, so the
// plug-in goes first.
HostTool::~HostTool()
{
    // The host owns the processing object; the library stays loaded.
    delete instance;
}

int HostTool::run()
{
    QStringList args = arguments;
    const int caOption = args.indexOf(QStringLiteral("--ca-file"));
    if (caOption >= 0) {
        if (caOption + 1 >= args.size())
            return usage(QStringLiteral("--ca-file needs a PEM file"));
        const QString pemFile = args.at(caOption + 1);
        // Option and value are both removed, wherever they stood, so that the positional arguments
        // below keep their places.
        args.erase(args.begin() + caOption, args.begin() + caOption + 2);
        // Done before the plug-in is loaded, so its code starts with the added authorities in
        // place.
        if (!trustAuthorities(pemFile))
            return 1;
    }
    if (args.size() < 2)
        return usage(QStringLiteral("a plug-in file and a command are needed"));

    const QString pluginFile = args.takeFirst();
    const QString command = args.takeFirst();
    static const QStringList commands = {QStringLiteral("info"), QStringLiteral("pay"),
                                         QStringLiteral("refund"), QStringLiteral("cancel")};
    // Checked before loading, so a mistyped command runs no plug-in code.
    if (!commands.contains(command))
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (!load(pluginFile))
        return 1;

    if (command == QLatin1String("info"))
        return info();
    if (command == QLatin1String("pay"))
        return pay(args);
    if (command == QLatin1String("refund"))
        return refund(args);
    // The fall-through for the last entry of commands: a name added to that list without a branch
    // above would run as cancel.
    return cancel(args);
}

// Returns the exit code, so that callers can report and leave in one statement.
int HostTool::usage(const QString &problem)
{
    err << "yk-host: " << problem << "\n"
        << "usage: yk-host [--ca-file <pem>] <plugin.so> info\n"
        << "       yk-host [--ca-file <pem>] <plugin.so> pay <sum-in-kopecks> <code> "
           "[key=value ...]\n"
        << "       yk-host [--ca-file <pem>] <plugin.so> refund <sum-in-kopecks> <payment-id>\n"
        << "       yk-host [--ca-file <pem>] <plugin.so> cancel <payment-id> <sum-in-kopecks>\n";
    err.flush();
    return 1;
}

bool HostTool::trustAuthorities(const QString &pemFile)
{
    // The list is empty for a file that cannot be opened as well as for one without a certificate.
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (authorities.isEmpty()) {
        err << "yk-host: no certificate in " << pemFile << "\n";
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Added to the existing authorities, not put in their place: servers accepted before are still
    // accepted.
    configuration.setCaCertificates(configuration.caCertificates() + authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

bool HostTool::load(const QString &pluginFile)
{
    // QPluginLoader looks for a relative name in the library paths; the absolute path ties it to
    // the current directory.
    loader.setFileName(QFileInfo(pluginFile).absoluteFilePath());
    instance = loader.instance();
    if (!instance) {
        err << "yk-host: cannot load " << pluginFile << ": " << loader.errorString() << "\n";
        return false;
    }
    // For an interface, qobject_cast compares identifiers, so an object that does not declare this
    // exact one gives null. instance stays set for the destructor.
    processing = qobject_cast<AbstractPaymentProcessing *>(instance);
    if (!processing) {
        err << "yk-host: " << pluginFile << " is no " << AbstractPaymentProcessing_iid
            << " processing\n";
        return false;
    }
    return true;
}

int HostTool::info()
{
    // "IID" is what the plug-in file declares, "interface" the identifier this tool was compiled
    // with and has already cast through.
    const QJsonObject metaData = loader.metaData();
    out << "plug-in:    " << loader.fileName() << "\n"
        << "IID:        " << metaData.value(QStringLiteral("IID")).toString() << "\n"
        << "className:  " << metaData.value(QStringLiteral("className")).toString() << "\n"
        << "interface:  " << AbstractPaymentProcessing_iid << "\n";

    out << "payment enabled:\n";
    for (PaymentProcessingRequest::Type type : requestTypes)
        out << "  " << padded(typeName(type)) << yesNo(processing->isPaymentEnable(type)) << "\n";
    out << "cancel enabled:\n";
    for (PaymentProcessingRequest::Type type : requestTypes)
        out << "  " << padded(typeName(type)) << yesNo(processing->isCancelEnable(type)) << "\n";

    out << "options:\n";
    for (int flag : optionFlags)
        out << "  " << padded(QStringLiteral("%1 (0x%2)").arg(flag).arg(flag, 0, 16))
            << yesNo(processing->checkOption(static_cast<EPaymentProcessingOption::Option>(flag)))
            << "\n";

    const auto messages = processing->getMessageInfo();
    out << "scan texts (" << messages.size() << "):\n";
    for (const auto &type : messageTypes) {
        out << "  " << padded(type.second);
        // Separates a missing text from an empty one: the first prints "(none)", the second its
        // key and a pair of quotes.
        if (messages.contains(type.first)) {
            const tr::Tr text = messages.value(type.first);
            out << text.getKey() << " " << quoted(text.getDefaultText()) << "\n";
        } else {
            out << "(none)\n";
        }
    }
    out << "scan mask:  " << quoted(processing->getDialogScanMask()) << "\n";

    const QString imagePath = processing->getDialogImagePath();
    QImageReader reader(imagePath);
    // The picture itself is never read, only its size and format. An unreadable one is reported on
    // its line and the exit code stays 0.
    const QSize size = reader.size();
    out << "picture:    " << quoted(imagePath);
    if (size.isValid())
        out << " " << size.width() << "x" << size.height() << " " << reader.format() << "\n";
    else
        out << " cannot be read: " << reader.errorString() << "\n";
    return 0;
}

// Accepts whole numbers in int range: "100.50" and "3000000000" are refused. A negative sum passes
// and is left to the plug-in. On failure *sum is 0.
bool HostTool::parseSum(const QString &text, int *sum)
{
    bool ok = false;
    *sum = text.toInt(&ok);
    if (!ok)
        err << "yk-host: \"" << text << "\" is no sum in kopecks\n";
    return ok;
}

int HostTool::pay(const QStringList &args)
{
    if (args.size() < 2)
        return usage(QStringLiteral("pay needs a sum and a code"));
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    if (!parseSum(args.at(0), &request.sum))
        return 1;
    request.qrCode = args.at(1);
    for (const QString &pair : args.mid(2)) {
        // Splits at the first equals sign: "a=b=c" gives key "a" and value "b=c". "a=" gives an
        // empty value, while "=b" has no key and is refused.
        const int equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return usage(QStringLiteral("metadata \"%1\" is not key=value").arg(pair));
        request.metadata.insert(pair.left(equals), pair.mid(equals + 1));
    }
    printRequest(request);
    return printAnswer(processing->payment(request));
}

// A refund goes through the plug-in's payment() call; the type Return and the payment identifier
// in rrn set it apart from a sale.
int HostTool::refund(const QStringList &args)
{
    if (args.size() != 2)
        return usage(QStringLiteral("refund needs a sum and a payment identifier"));
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Return;
    if (!parseSum(args.at(0), &request.sum))
        return 1;
    request.rrn = args.at(1);
    printRequest(request);
    return printAnswer(processing->payment(request));
}

// Takes the identifier first and the sum second, the reverse of refund. The request has the type
// Sale and goes to the plug-in's cancel().
int HostTool::cancel(const QStringList &args)
{
    if (args.size() != 2)
        return usage(QStringLiteral("cancel needs a payment identifier and a sum"));
    PaymentProcessingRequest request;
    request.type = PaymentProcessingRequest::Sale;
    request.rrn = args.at(0);
    if (!parseSum(args.at(1), &request.sum))
        return 1;
    printRequest(request);
    return printAnswer(processing->cancel(request));
}

void HostTool::printRequest(const PaymentProcessingRequest &request)
{
    out << "request:\n"
        << "  type:           " << typeName(request.type) << "\n"
        << "  sum:            " << request.sum << " kopecks\n";
    // The buyer's code authorises a payment: shown by length only.
    if (!request.qrCode.isEmpty())
        out << "  code:           (" << request.qrCode.size() << " characters)\n";
    if (!request.rrn.isEmpty())
        out << "  payment id:     " << request.rrn << "\n";
    for (auto it = request.metadata.cbegin(); it != request.metadata.cend(); ++it)
        out << "  metadata:       " << it.key() << "=" << it.value().toString() << "\n";
    // Puts the request on screen before the plug-in is called, which may block for a long time.
    out.flush();
}

int HostTool::printAnswer(const PaymentProcessingAnswer &answer)
{
    const tr::Tr message = answer.getMessage();
    out << "answer:\n"
        << "  success:        " << yesNo(answer.isSuccess()) << " (status "
        << int(answer.getStatus()) << ")\n"
        << "  message:        ";
    if (message.isEmpty())
        out << "(none)\n";
    else
        out << message.getKey() << " " << quoted(message.getDefaultText()) << "\n";
    // The answer's sum is printed as it comes, with two decimals and no conversion to the
    // request's kopecks: 10.5 shows as 10.50.
    out << "  rrn:            " << answer.getRRN() << "\n"
        << "  sum:            " << QString::number(answer.getSum(), 'f', 2) << "\n"
        << "  payment method: " << int(answer.getPaymentMethod()) << "\n";
    out.flush();
    // 2 keeps a failure answered by the plug-in apart from 1, which means that no answer was
    // obtained.
    return answer.isSuccess() ? 0 : 2;
}
