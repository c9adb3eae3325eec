#pragma once

#include <tr.h>

#include <QMetaType>
#include <QString>
#include <QtTest>

// The cashier's texts of the service client as the host must receive them,
// and the description a scripted client gives for a network error.
namespace ServiceTexts {

inline tr::Tr text(const char *key, const char *defaultText)
{
    return tr::Tr(QString::fromUtf8(key), QString::fromUtf8(defaultText));
}

inline const tr::Tr incorrectRequest = text("yandexKassaIncorrectRequest", "Неправильный запрос");
inline const tr::Tr wrongCredentials
    = text("yandexKassaWrongCredentials", "Неверный идентификатор аккаунта или пароль");
inline const tr::Tr permissionDenied
    = text("yandexKassaPermissionDenied", "Недостаточно прав для совершения операции");
inline const tr::Tr frequencyLimit
    = text("yandexKassaRequestFrequencyLimitExceeded", "Превышен лимит запросов в единицу времени");
inline const tr::Tr internalError
    = text("yandexKassaInternalError", "На стороне Яндекс.Кассы что-то пошло не так");
inline const tr::Tr operationCanceled = text("yandexKassaOperationCanceled", "Операция отменена");
inline const tr::Tr getStatusError = text(
    "yandexKassaGetStatusError", "Не удалось получить статус платежа. Обратитесь к администратору");

// What ScriptedClient::errorDescr() says for `error`.
inline tr::Tr substitute(int error)
{
    return tr::Tr(QStringLiteral("substitute%1").arg(error),
                  QStringLiteral("description of %1").arg(error));
}

} // namespace ServiceTexts

Q_DECLARE_METATYPE(tr::Tr)

namespace tr {
// Readable failures for QCOMPARE on cashier texts.
inline char *toString(const Tr &text)
{
    return qstrdup(
        QStringLiteral("%1 / %2").arg(text.getKey(), text.getDefaultText()).toUtf8().constData());
}
} // namespace tr
