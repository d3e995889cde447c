// The song database worker on a system without Qt's MySQL and SQLite driver
// plugins: every failure says which driver is missing, and the row is kept in
// memory for as long as the program runs.
#include "DataBaseTestSupport.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace Qt::StringLiterals;

namespace {

TEST(DataBaseWorkerWithoutDriver, OperationsFailWithAClearMessage) {
    ASSERT_FALSE(QSqlDatabase::isDriverAvailable(u"QMYSQL"_s));
    ASSERT_FALSE(QSqlDatabase::isDriverAvailable(u"QSQLITE"_s));
    QStringList messages;
    {
        WorkerSettings settings;
        settings.dataBase = u"db"_s;
        settings.password = u"secret"_s;
        settings.port = 3306;
        RecordedWorker worker(settings);
        EXPECT_FALSE(worker->SaveCurrentSong(u"A"_s, u"B"_s));
        EXPECT_FALSE(worker.WaitForAttempts());
        const QString error = worker->LastError();
        EXPECT_THAT(error.toStdString(), HasSubstr("QMYSQL"));
        ASSERT_EQ(worker.messages.size(), 4);
        EXPECT_THAT(worker.messages[0].toStdString(), HasSubstr("QSQLITE"));
        EXPECT_THAT(worker.messages[0].toStdString(),
                    HasSubstr("Rows wait in memory only and are lost if Oravine stops"));
        EXPECT_THAT(worker.messages.mid(1),
                    ElementsAre(u"Try connect to DataBase Server"_s, error, WaitingLine(1)));

        worker.messages.clear();
        EXPECT_FALSE(worker->Test());
        EXPECT_EQ(worker->LastError(), error);
        EXPECT_THAT(worker.messages,
                    ElementsAre(u"Start test"_s, u"Try connect to DataBase Server"_s, error));

        worker.messages.clear();
        worker.worker.reset();
        messages = worker.messages;
    }
    EXPECT_THAT(messages, ElementsAre(u"Rows held in memory only and not saved: 1"_s));
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // An empty plugin folder stands for an installation that lacks the drivers.
    QTemporaryDir noPlugins;
    QCoreApplication::setLibraryPaths({noPlugins.path()});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
