#include "MySqlSocket.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <dlfcn.h>

namespace {

using GetSocket = int (*)(void *mysql);

// Qt's MySQL driver is a plugin linked to MariaDB's client library, so the
// library is already loaded when a connection is open; RTLD_NOLOAD only looks.
GetSocket FindGetSocket() {
    for (const char *library : {"libmariadb.so.3", "libmariadbclient.so.18"}) {
        if (void *handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
            void *symbol = ::dlsym(handle, "mysql_get_socket");
            ::dlclose(handle);
            if (symbol)
                return reinterpret_cast<GetSocket>(symbol);
        }
    }
    return nullptr;
}

} // namespace

int MySqlSocketOf(const QSqlDatabase &connection) {
    if (!connection.isOpen() || !connection.driver())
        return -1;
    const QVariant handle = connection.driver()->handle();
    // The driver declares its handle type as MYSQL*, which names the struct.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return -1;
    void *mysql = *static_cast<void *const *>(handle.constData());
    static const GetSocket getSocket = FindGetSocket();
    if (!mysql || !getSocket)
        return -1;
    return getSocket(mysql);
}
