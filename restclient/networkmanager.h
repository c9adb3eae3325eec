#pragma once

#include <QSharedPointer>

class QNetworkAccessManager;

// A new network access manager for one exchange, owned only by the returned
// pointer. Nothing is cached: no connection, TLS session or cookie outlives
// the exchange. Destroying it destroys the replies it still owns.
QSharedPointer<QNetworkAccessManager> getNetworkManager();
