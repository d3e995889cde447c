/*
 * Keeps one MariaDB server per default character set for the whole test program; a global
 * GoogleTest environment empties the map after the last test, which stops each server before the
 * application ends.
 */
#include "MariaDbSuite.h"

#include <map>
#include <memory>

namespace {

struct Started {
    std::unique_ptr<MariaDbServer> server; // null when it did not start
    QString error;
};

std::map<QString, Started> &Servers() {
    static std::map<QString, Started> servers;
    return servers;
}

// Stops the servers after the last test, while the application still runs.
class StopSharedServers : public ::testing::Environment {
public:
    void TearDown() override { Servers().clear(); }
};

[[maybe_unused]] ::testing::Environment *const stopper =
    ::testing::AddGlobalTestEnvironment(new StopSharedServers);

} // namespace

MariaDbServer *SharedMariaDb(QString *error, const QString &characterSet) {
    auto found = Servers().find(characterSet);
    if (found == Servers().end()) {
        Started started{std::make_unique<MariaDbServer>(characterSet), QString()};
        // A failed start keeps its entry with a null server and the reason, so later calls skip
        // the seconds-long retry.
        if (!started.server->Start(&started.error))
            started.server.reset();
        found = Servers().emplace(characterSet, std::move(started)).first;
    }
    if (!found->second.server && error)
        *error = found->second.error;
    return found->second.server.get();
}
