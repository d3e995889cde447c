// The local queue of song rows: the SQLite file on its own, and the worker's use
// of it while the server cannot be reached (a closed loopback port).
#include "DataBaseTestSupport.h"
#include "LoopbackPort.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace Qt::StringLiterals;

namespace {

SongRow Row(int minute, const QString &title) {
    return SongRow{QDate(2024, 3, 1), QTime(20, minute, 0), u"Artist"_s, title};
}

QStringList Titles(const QList<QueuedSongRow> &rows) {
    QStringList titles;
    for (const QueuedSongRow &row : rows)
        titles.append(row.row.title);
    return titles;
}

QString QueueFile(const QTemporaryDir &folder) {
    return folder.filePath(QString::fromLatin1(SongQueue::FileName));
}

TEST(SongQueueTest, KeepsRowsInOrderAcrossReopeningAndDropsTheOldestBeyondItsLimit) {
    QTemporaryDir folder;
    const QString file = folder.filePath(u"sub/queue.sqlite"_s);
    {
        SongQueue queue(file);
        EXPECT_FALSE(queue.Open(false));
        EXPECT_THAT(queue.LastError().toStdString(), HasSubstr("no such file"));
        EXPECT_FALSE(QFile::exists(file));
    }
    {
        SongQueue queue(file, 3);
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(queue.Append(Row(i, u"Song %1"_s.arg(i))))
                << queue.LastError().toStdString();
        QList<SongRow> dropped;
        ASSERT_TRUE(queue.Append(Row(4, u"Song 4"_s), &dropped));
        ASSERT_TRUE(queue.Append(Row(5, u"Кино 🎵"_s), &dropped));
        EXPECT_EQ(dropped, (QList<SongRow>{Row(1, u"Song 1"_s), Row(2, u"Song 2"_s)}));
    }
    // A second connection (another thread or a later run) sees the same rows.
    SongQueue reopened(file);
    ASSERT_TRUE(reopened.Open(false));
    const auto rows = reopened.Oldest(10);
    ASSERT_TRUE(rows);
    EXPECT_THAT(Titles(*rows), ElementsAre(u"Song 3"_s, u"Song 4"_s, u"Кино 🎵"_s));
    EXPECT_EQ(rows->at(2).row, Row(5, u"Кино 🎵"_s));
    EXPECT_EQ(reopened.Count(), 3);
}

TEST(SongQueueTest, UnansweredMarksAndRemovalsAreKeptInTheFile) {
    QTemporaryDir folder;
    const QString file = QueueFile(folder);
    SongQueue writer(file);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(writer.Append(Row(i, u"Song %1"_s.arg(i))));
    auto rows = writer.Oldest(2);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(writer.RemoveUpTo(rows->at(0).id));
    ASSERT_TRUE(writer.MarkUnanswered(rows->at(1).id, rows->at(1).id));

    SongQueue reader(file);
    ASSERT_TRUE(reader.Open(false));
    rows = reader.Oldest(2);
    ASSERT_TRUE(rows);
    EXPECT_THAT(Titles(*rows), ElementsAre(u"Song 2"_s, u"Song 3"_s));
    EXPECT_TRUE(rows->at(0).unanswered);
    EXPECT_FALSE(rows->at(1).unanswered);
}

class QueueWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.dataBase = u"radio"_s;
        settings.port = FreeLoopbackPort();
        ASSERT_NE(settings.port, 0);
        settings.queueFolder = folder.path();
    }

    QTemporaryDir folder;
    WorkerSettings settings;
};

// The row is on disk before the save returns, before any attempt to send it.
TEST_F(QueueWorkerTest, EverySaveIsCommittedBeforeItReturns) {
    RecordedWorker worker(settings);
    worker->SetClock([] { return QDateTime(QDate(2024, 3, 1), QTime(20, 1, 0, 700)); });
    ASSERT_TRUE(worker->SaveCurrentSong(u"Artist"_s, u"Song 1"_s));

    SongQueue look(QueueFile(folder));
    ASSERT_TRUE(look.Open(false));
    const auto rows = look.Oldest(10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).row, Row(1, u"Song 1"_s));

    EXPECT_FALSE(worker.WaitForAttempts());
    EXPECT_THAT(worker.messages, Contains(WaitingLine(1)));
    EXPECT_EQ(worker->WaitingRows(), 1);
}

TEST_F(QueueWorkerTest, FullQueueDropsTheOldestRowWithALine) {
    settings.limit = 2;
    RecordedWorker worker(settings);
    int minute = 0;
    worker->SetClock([&] { return QDateTime(QDate(2024, 3, 1), QTime(20, ++minute, 0)); });
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(worker->SaveCurrentSong(u"Artist"_s, u"Song %1"_s.arg(i)));
        EXPECT_FALSE(worker.WaitForAttempts());
    }
    EXPECT_THAT(worker.messages,
                Contains(u"The song queue is full (2 rows): the oldest row was dropped: "
                         "2024-03-01 20:01:00 Artist - Song 1"_s));
    EXPECT_EQ(worker->WaitingRows(), 2);
}

// A failed attempt is tried again by the worker's own timer, with no new save.
TEST_F(QueueWorkerTest, RetriesOnItsOwnTimerWithoutANewSave) {
    settings.timing.firstRetryMs = 50;
    settings.timing.longestRetryMs = 200;
    RecordedWorker worker(settings);
    worker->SaveCurrentSong(u"Artist"_s, u"Song 1"_s);
    EXPECT_FALSE(worker.WaitForAttempts(4));
    EXPECT_GE(worker.messages.count(u"Try connect to DataBase Server"_s), 4);
}

// Two programs must not send the same rows: the second one keeps its rows in
// memory and says why.
TEST_F(QueueWorkerTest, AQueueInUseByAnotherProgramLeavesTheRowsInMemory) {
    RecordedWorker first(settings);
    ASSERT_TRUE(first->SaveCurrentSong(u"Artist"_s, u"Song 1"_s));

    RecordedWorker second(settings);
    EXPECT_FALSE(second->SaveCurrentSong(u"Artist"_s, u"Song 2"_s));
    ASSERT_FALSE(second.messages.isEmpty());
    EXPECT_THAT(second.messages[0].toStdString(),
                HasSubstr(u"is in use by another Oravine (process %1). Rows wait in memory only"_s
                              .arg(QCoreApplication::applicationPid())
                              .toStdString()));
    EXPECT_FALSE(second.WaitForAttempts());
    EXPECT_EQ(second->WaitingRows(), 1);
}

// A queue file that is not a database is not taken for an empty queue: it is
// reported, set aside, and new rows go to a new file.
TEST_F(QueueWorkerTest, AnUnreadableQueueFileIsReportedAndNewRowsGoToANewFile) {
    QFile garbage(QueueFile(folder));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    RecordedWorker worker(settings);
    ASSERT_FALSE(worker.messages.isEmpty());
    EXPECT_THAT(worker.messages[0].toStdString(), HasSubstr("file is not a database"));
    EXPECT_TRUE(worker->SaveCurrentSong(u"Artist"_s, u"Song 1"_s));
    EXPECT_FALSE(worker.WaitForAttempts());
    EXPECT_THAT(worker.messages.join(u'\n').toStdString(),
                Not(HasSubstr("Rows wait in memory only")));
}

// A folder that cannot be written (a program installed read-only) sends the
// queue to the user's data folder; when that cannot be made either, rows wait
// in memory and a line says so.
TEST_F(QueueWorkerTest, AFolderThatCannotBeWrittenFallsBackToTheUserDataFolderThenToMemory) {
    QFile notAFolder(folder.filePath(u"not-a-folder"_s));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    settings.queueFolder = notAFolder.fileName();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");

    qputenv("XDG_DATA_HOME", folder.filePath(u"data"_s).toLocal8Bit());
    {
        RecordedWorker worker(settings);
        EXPECT_EQ(worker->QueueFilePath(), folder.filePath(u"data/oravine/songs-queue.sqlite"_s));
        EXPECT_TRUE(worker->SaveCurrentSong(u"Artist"_s, u"Song 1"_s));
        EXPECT_TRUE(QFile::exists(worker->QueueFilePath()));
    }
    qputenv("XDG_DATA_HOME", notAFolder.fileName().toLocal8Bit());
    {
        RecordedWorker worker(settings);
        EXPECT_FALSE(worker->SaveCurrentSong(u"Artist"_s, u"Song 2"_s));
        ASSERT_FALSE(worker.messages.isEmpty());
        EXPECT_THAT(worker.messages[0].toStdString(),
                    HasSubstr("cannot be opened: cannot create the folder. Rows wait in memory "
                              "only and are lost if Oravine stops"));
    }
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

} // namespace
