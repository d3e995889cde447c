// The song database worker on a system without the MySQL driver plugin.
#include "DataBaseWorker.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

namespace {

TEST(DataBaseWorkerWithoutDriver, OperationsFailWithAClearMessage) {
    // Holds only because main points Qt at an empty plugin folder before any test runs.
    ASSERT_FALSE(QSqlDatabase::isDriverAvailable(u"QMYSQL"_s));
    QStringList messages;
    {
        TDataBaseWorker worker(u"127.0.0.1"_s, u"db"_s, u"user"_s, u"secret"_s, 3306,
                               [&](TDataBaseWorker *, const QString &m) { messages.append(m); });
        EXPECT_FALSE(worker.SaveCurrentSong(u"A"_s, u"B"_s));
        const QString error = worker.LastError();
        EXPECT_THAT(error.toStdString(), HasSubstr("QMYSQL"));
        // Test fails the same way, and LastError then holds the same text again.
        EXPECT_FALSE(worker.Test());
        EXPECT_EQ(worker.LastError(), error);
        // Each attempt reports the connect try and then the driver error. A save has no "Start
        // test" line before it.
        EXPECT_THAT(messages,
                    ElementsAre(u"Try connect to DataBase Server"_s, error, u"Start test"_s,
                                u"Try connect to DataBase Server"_s, error));
    }
    // Leaving the block destroys the worker, which removes its connection even though it never
    // connected.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // An empty plugin folder stands for an installation that lacks the driver.
    QTemporaryDir noPlugins;
    // Set before the tests run, so the QMYSQL plugin cannot be found when the worker asks for it.
    QCoreApplication::setLibraryPaths({noPlugins.path()});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
