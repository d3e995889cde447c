#pragma once

class QSqlDatabase;

// The socket of an open QMYSQL connection, or -1 when it cannot be told (another
// client library, or the connection is not open). Call it on the connection's
// own thread. Knowing the socket lets another thread break off a call that waits
// on a hung server: shutting the socket down makes the wait end at once.
int MySqlSocketOf(const QSqlDatabase &connection);
