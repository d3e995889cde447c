#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that was free a moment ago: nothing listens on it when
// this returns, so a connection to it is refused until someone binds it.
// 0 when no port could be had.
quint16 FreeLoopbackPort();
