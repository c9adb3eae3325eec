#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that nobody listens on just now, so that a connection to it is refused at
// once: taken from the system for a moment and given back. 0 when no port could be had.
quint16 closedPort();
