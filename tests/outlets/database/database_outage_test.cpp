// Outages of a real MariaDB server: hung (SIGSTOP), killed and started again on
// the same data. Every row saved meanwhile arrives once, in order, with the date
// and hour it was saved at, also when the program itself restarts in between.
#include "DataBaseTestSupport.h"
#include "MariaDbSuite.h"
#include "WaitUntil.h"

#include <QProcess>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using namespace Qt::StringLiterals;

namespace {

const QString kTry = u"Try connect to DataBase Server"_s;

// The program's shared server; each test has a database of its own and
// leaves the server running.
class OutageTest : public MariaDbSuite {
protected:
    void SetUp() override {
        MariaDbSuite::SetUp();
        if (HasFatalFailure())
            return;
        static int count = 0;
        settings.dataBase = u"radio_%1"_s.arg(++count);
        settings.port = s_db->Port();
        settings.queueFolder = folder.path();
    }
    void TearDown() override {
        if (s_db && (!s_db->IsRunning() || !s_db->Exec(u"SELECT 1"_s).size())) {
            QString error;
            EXPECT_TRUE(s_db->Restart(&error)) << error.toStdString();
        }
    }

    // A worker over the test's queue folder whose saves are one minute apart.
    std::unique_ptr<RecordedWorker> MakeWorker() {
        auto worker = std::make_unique<RecordedWorker>(settings);
        worker->worker->SetClock([this] {
            minute += 1;
            return QDateTime(QDate(2024, 3, 1), QTime(20, minute, 0));
        });
        return worker;
    }

    QStringList Rows() {
        return s_db->ExecOrFail(
            u"SELECT hour, artist, title FROM %1.playlist"_s.arg(settings.dataBase));
    }

    // Statements of the worker's account the server is running now.
    int RunningInserts() {
        return s_db
            ->ExecOrFail(u"SELECT COUNT(*) FROM information_schema.processlist "
                         "WHERE user = 'oravine' AND info LIKE 'INSERT%'"_s)
            .value(0)
            .toInt();
    }

    QTemporaryDir folder;
    WorkerSettings settings;
    int minute = -1;
};

TEST_F(OutageTest, HungThenKilledServerLosesNoRowAlsoAcrossARestartOfTheProgram) {
    auto first = MakeWorker();
    ASSERT_TRUE(first->Save(u"Abba"_s, u"Waterloo"_s));

    s_db->Pause();
    first->messages.clear();
    ASSERT_TRUE((*first)->SaveCurrentSong(u"Queen"_s, u"Bohemian Rhapsody"_s));
    // The save returned, and this thread goes on, while the attempt it started
    // waits for the hung s_db->
    QTest::qWait(1500);
    EXPECT_EQ(first->attempts->size(), 0);
    EXPECT_THAT(first->messages, ElementsAre(kTry));

    s_db->Kill();
    EXPECT_FALSE(first->WaitForAttempts());
    EXPECT_FALSE(first->Save(u"Кино"_s, u"Группа крови"_s));
    EXPECT_EQ((*first)->WaitingRows(), 2);
    EXPECT_THAT(first->messages, Contains(WaitingLine(2)));

    // The program ends while the server is down and starts again once it is back.
    first.reset();
    QString error;
    ASSERT_TRUE(s_db->Restart(&error)) << error.toStdString();
    auto second = MakeWorker();
    ASSERT_TRUE(second->WaitForAttempts()) << second->messages.join(u'\n').toStdString();
    EXPECT_THAT(second->messages, ElementsAre(WaitingLine(2), kTry, u"Try Check DB structure"_s,
                                              u"2 records saved to DB"_s, WaitingLine(0)));
    ASSERT_TRUE(second->Save(u"Toto"_s, u"Africa"_s));

    EXPECT_THAT(Rows(),
                ElementsAre(u"20:00:00\tAbba\tWaterloo"_s, u"20:01:00\tQueen\tBohemian Rhapsody"_s,
                            u"20:02:00\tКино\tГруппа крови"_s, u"20:03:00\tToto\tAfrica"_s));
}

TEST_F(OutageTest, RowsArriveOnTheRetryTimerWithoutANewSave) {
    settings.timing.firstRetryMs = 200;
    settings.timing.longestRetryMs = 1000;
    auto worker = MakeWorker();
    ASSERT_TRUE(worker->Save(u"Abba"_s, u"Waterloo"_s));

    s_db->Kill();
    EXPECT_FALSE(worker->Save(u"Queen"_s, u"Bohemian Rhapsody"_s));
    EXPECT_FALSE(worker->Save(u"Toto"_s, u"Africa"_s));
    QString error;
    ASSERT_TRUE(s_db->Restart(&error)) << error.toStdString();

    QSignalSpy saved(worker->worker.get(), &TDataBaseWorker::RowsSaved);
    ASSERT_TRUE(saved.wait(10000));
    EXPECT_EQ(saved.at(0).at(1).toInt(), 2);
    EXPECT_EQ((*worker)->WaitingRows(), 0);
    EXPECT_THAT(Rows(),
                ElementsAre(u"20:00:00\tAbba\tWaterloo"_s, u"20:01:00\tQueen\tBohemian Rhapsody"_s,
                            u"20:02:00\tToto\tAfrica"_s));
}

// A row whose INSERT got no answer is looked for before it is sent again.
TEST_F(OutageTest, UnansweredRowsFoundInTheTableAreNotWrittenTwice) {
    {
        auto worker = MakeWorker();
        ASSERT_TRUE((*worker)->Test());
    }
    const SongRow stored{QDate(2024, 3, 1), QTime(19, 0, 0), u"Abba"_s, u"SOS"_s};
    const SongRow lost{QDate(2024, 3, 1), QTime(19, 3, 0), u"Queen"_s, u"Innuendo"_s};
    const SongRow waiting{QDate(2024, 3, 1), QTime(19, 6, 0), u"Toto"_s, u"Rosanna"_s};
    s_db->ExecOrFail(
        u"INSERT INTO %1.playlist VALUES ('2024-03-01', '19:00:00', 'Abba', 'SOS')"_s.arg(
            settings.dataBase));
    {
        SongQueue queue(folder.filePath(QString::fromLatin1(SongQueue::FileName)));
        ASSERT_TRUE(queue.Append(stored));
        ASSERT_TRUE(queue.Append(lost));
        ASSERT_TRUE(queue.Append(waiting));
        const auto rows = queue.Oldest(3);
        ASSERT_TRUE(rows);
        ASSERT_TRUE(queue.MarkUnanswered(rows->at(0).id, rows->at(1).id));
    }

    auto worker = MakeWorker();
    ASSERT_TRUE(worker->WaitForAttempts()) << worker->messages.join(u'\n').toStdString();
    EXPECT_THAT(worker->messages, Contains(u"2 records saved to DB"_s));
    EXPECT_THAT(Rows(), ElementsAre(u"19:00:00\tAbba\tSOS"_s, u"19:03:00\tQueen\tInnuendo"_s,
                                    u"19:06:00\tToto\tRosanna"_s));
}

// Closing the program does not wait for a server that holds an INSERT: the call
// is broken off, the row stays queued as unanswered, and the next run neither
// loses it nor writes it twice.
TEST_F(OutageTest, ClosingBreaksOffAWaitingInsertAndTheRowArrivesOnce) {
    auto first = MakeWorker();
    ASSERT_TRUE(first->Save(u"Abba"_s, u"Waterloo"_s));

    QProcess locker;
    locker.start(u"mariadb"_s,
                 {u"--no-defaults"_s, u"--user=root"_s, u"--socket="_s + s_db->SocketPath(),
                  u"--execute=LOCK TABLES %1.playlist WRITE; SELECT SLEEP(8); UNLOCK TABLES;"_s.arg(
                      settings.dataBase)});
    ASSERT_TRUE(locker.waitForStarted());
    const auto locked = [&] {
        return s_db->ExecOrFail(u"SELECT COUNT(*) FROM information_schema.processlist "
                                "WHERE info LIKE 'SELECT SLEEP%'"_s)
                   .value(0) == u"1"_s;
    };
    ASSERT_TRUE(WaitUntil(locked));
    (*first)->SaveCurrentSong(u"Queen"_s, u"Innuendo"_s);
    ASSERT_TRUE(WaitUntil([&] { return RunningInserts() == 1; }));

    first.reset();
    EXPECT_TRUE(locked()) << "closing waited for the server";
    ASSERT_TRUE(locker.waitForFinished(20000));
    ASSERT_TRUE(WaitUntil([&] { return RunningInserts() == 0; }));

    auto second = MakeWorker();
    EXPECT_THAT(second->messages, ElementsAre(WaitingLine(1)));
    ASSERT_TRUE(second->WaitForAttempts()) << second->messages.join(u'\n').toStdString();
    EXPECT_THAT(Rows(), ElementsAre(u"20:00:00\tAbba\tWaterloo"_s, u"20:01:00\tQueen\tInnuendo"_s));
}

} // namespace
