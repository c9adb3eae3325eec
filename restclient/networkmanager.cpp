/*
 * Puts each new manager straight into a shared pointer, keeping no copy.
 */
#include "networkmanager.h"

#include <QNetworkAccessManager>

QSharedPointer<QNetworkAccessManager> getNetworkManager()
{
    return QSharedPointer<QNetworkAccessManager>(new QNetworkAccessManager);
}
