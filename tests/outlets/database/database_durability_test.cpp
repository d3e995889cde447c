// Nothing the station gave is lost or stored twice when the machine fails
// under the program: a kill during an INSERT the server carries out, the
// queue file deleted while running, a damaged queue file, a full disk.
#include "DataBaseTestSupport.h"
#include "LoopbackPort.h"
#include "MariaDbSuite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/mount.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace Qt::StringLiterals;

namespace {

QString QueueFileIn(const QString &folder) {
    return QDir(folder).filePath(QString::fromLatin1(SongQueue::FileName));
}

// Saves one minute apart from 20:00 on 2024-03-01.
void SetMinuteClock(RecordedWorker &worker, int firstMinute = 0) {
    auto minute = std::make_shared<int>(firstMinute - 1);
    worker->SetClock([minute] { return QDateTime(QDate(2024, 3, 1), QTime(20, ++*minute, 0)); });
}

QStringList QueuedTitles(const QString &file) {
    SongQueue queue(file);
    if (!queue.Open(false))
        return {u"(no queue: %1)"_s.arg(queue.LastError())};
    QStringList titles;
    for (const QueuedSongRow &row : queue.Oldest(1000).value_or(QList<QueuedSongRow>{}))
        titles.append(row.row.title);
    return titles;
}

class DurabilityTest : public MariaDbSuite {
protected:
    void SetUp() override {
        MariaDbSuite::SetUp();
        settings.dataBase = u"radio"_s;
        settings.port = s_db->Port();
        settings.queueFolder = folder.path();
    }

    QStringList Rows() const {
        return s_db->ExecOrFail(u"SELECT hour, title FROM radio.playlist ORDER BY hour"_s);
    }
    int RunningInserts() const {
        return s_db
            ->ExecOrFail(u"SELECT COUNT(*) FROM information_schema.processlist "
                         "WHERE user = 'oravine' AND (info LIKE 'INSERT%' OR info LIKE "
                         "'%SLEEP%')"_s)
            .value(0)
            .toInt();
    }

    QTemporaryDir folder;
    WorkerSettings settings;
};

// The program in the child process below: saves one row and waits for it to
// arrive, then saves a second one when told to (a file named "go" appears)
// and waits to be killed.
TEST(ChildProcess, DISABLED_SavesThenWaitsToBeKilled) {
    WorkerSettings settings;
    settings.dataBase = u"radio"_s;
    settings.port = qEnvironmentVariableIntValue("ORAVINE_CHILD_PORT");
    settings.queueFolder = qEnvironmentVariable("ORAVINE_CHILD_FOLDER");
    RecordedWorker worker(settings);
    SetMinuteClock(worker);
    ASSERT_TRUE(worker.Save(u"Abba"_s, u"Waterloo"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(QDir(settings.queueFolder).filePath(u"go"_s)); }, 60000));
    worker->SaveCurrentSong(u"Queen"_s, u"Innuendo"_s);
    EXPECT_FALSE(QTest::qWaitFor([] { return false; }, 60000)) << "was not killed";
}

// A power cut between the server storing a row and its answer: the row was
// marked as in flight on disk before it went, so the next run looks for it in
// the table and does not send it a second time.
TEST_F(DurabilityTest, AKillAfterTheServerStoredTheRowDoesNotStoreItTwice) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ORAVINE_CHILD_PORT"_s, QString::number(settings.port));
    environment.insert(u"ORAVINE_CHILD_FOLDER"_s, folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_also_run_disabled_tests"_s,
                 u"--gtest_filter=ChildProcess.DISABLED_SavesThenWaitsToBeKilled"_s});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s_db->Exec(u"SELECT COUNT(*) FROM radio.playlist"_s).value(0) == u"1"_s; },
        30000));

    // The server stores the row, then holds the answer back while the
    // program is killed (the trigger runs as its definer, root).
    s_db->ExecOrFail(u"CREATE TRIGGER radio.hold AFTER INSERT ON radio.playlist "
                     "FOR EACH ROW SET @held = SLEEP(6)"_s);
    const auto held = [&] {
        return s_db
            ->ExecOrFail(u"SELECT COUNT(*) FROM information_schema.processlist "
                         "WHERE info LIKE 'SET @held%'"_s)
            .value(0)
            .toInt();
    };
    QFile go(folder.filePath(u"go"_s));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held() == 1; }, 20000))
        << Rows().join(u'\n').toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held() == 0 && RunningInserts() == 0; }, 20000));
    ASSERT_EQ(Rows(), (QStringList{u"20:00:00\tWaterloo"_s, u"20:01:00\tInnuendo"_s}))
        << "the server did not store the row the killed program sent";

    RecordedWorker next(settings);
    EXPECT_THAT(next.messages, ElementsAre(WaitingLine(1)));
    ASSERT_TRUE(next.WaitForAttempts()) << next.messages.join(u'\n').toStdString();
    EXPECT_THAT(next.messages, Contains(WaitingLine(0)));
    EXPECT_EQ(Rows(), (QStringList{u"20:00:00\tWaterloo"_s, u"20:01:00\tInnuendo"_s}));
}

// Each save first checks that the file it writes is still the one on disk.
TEST_F(DurabilityTest, AQueueFileDeletedWhileRunningIsMadeAgainWithTheRowsThatWaited) {
    settings.port = FreeLoopbackPort();
    ASSERT_NE(settings.port, 0);
    const QString file = QueueFileIn(folder.path());
    {
        RecordedWorker worker(settings);
        SetMinuteClock(worker);
        EXPECT_FALSE(worker.Save(u"Abba"_s, u"Waterloo"_s));
        EXPECT_FALSE(worker.Save(u"Toto"_s, u"Africa"_s));
        for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
            ASSERT_TRUE(QFile::remove(file + suffix)) << QString(file + suffix).toStdString();

        worker.messages.clear();
        EXPECT_TRUE(worker->SaveCurrentSong(u"Queen"_s, u"Innuendo"_s));
        EXPECT_THAT(worker.messages,
                    Contains(u"The song queue %1 was deleted: made again with the 2 rows that "
                             "waited"_s.arg(file)));
        EXPECT_THAT(QueuedTitles(file), ElementsAre(u"Waterloo"_s, u"Africa"_s, u"Innuendo"_s));
        EXPECT_FALSE(worker.WaitForAttempts());
        EXPECT_EQ(worker->WaitingRows(), 3);
    }

    // The next run finds them and sends each once.
    settings.port = s_db->Port();
    RecordedWorker next(settings);
    EXPECT_THAT(next.messages, ElementsAre(WaitingLine(3)));
    ASSERT_TRUE(next.WaitForAttempts()) << next.messages.join(u'\n').toStdString();
    EXPECT_EQ(Rows(), (QStringList{u"20:00:00\tWaterloo"_s, u"20:01:00\tAfrica"_s,
                                   u"20:02:00\tInnuendo"_s}));
}

struct DamageCase {
    const char *name;
    // Spoils the queue file, which holds the rows Waterloo and Africa.
    std::function<void(const QString &file)> spoil;
    const char *reason;
    QStringList carried; // rows read from the damaged file
};

void PrintTo(const DamageCase &damage, std::ostream *out) {
    *out << damage.name;
}

// A damaged file is kept for the station under a dated name; the rows that
// can be read from it, and every later one, reach the table.
class DamagedQueueTest : public DurabilityTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedQueueTest, IsSetAsideOnceAndTheRowsThatCanBeReadAreSent) {
    const QString file = QueueFileIn(folder.path());
    {
        SongQueue queue(file);
        ASSERT_TRUE(
            queue.Append(SongRow{QDate(2024, 3, 1), QTime(19, 0, 0), u"Abba"_s, u"Waterloo"_s}));
        ASSERT_TRUE(
            queue.Append(SongRow{QDate(2024, 3, 1), QTime(19, 1, 0), u"Toto"_s, u"Africa"_s}));
    }
    GetParam().spoil(file);
    QFile spoiled(file);
    ASSERT_TRUE(spoiled.open(QIODevice::ReadOnly));
    const QByteArray damagedBytes = spoiled.readAll();
    spoiled.close();

    RecordedWorker worker(settings);
    SetMinuteClock(worker);
    ASSERT_FALSE(worker.messages.isEmpty());
    const QString line = worker.messages.first();
    EXPECT_THAT(line.toStdString(), HasSubstr(GetParam().reason));
    EXPECT_THAT(line.toStdString(),
                HasSubstr(u". It is kept as %1/songs-queue.damaged-%2"_s
                              .arg(folder.path(), QDate::currentDate().toString(Qt::ISODate))
                              .toStdString()));
    EXPECT_THAT(line.toStdString(), HasSubstr(u"a new queue holds the %1 rows that could be read"_s
                                                  .arg(GetParam().carried.size())
                                                  .toStdString()));
    const QStringList aside =
        QDir(folder.path()).entryList({u"songs-queue.damaged-*.sqlite"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damagedBytes);

    EXPECT_TRUE(worker.Save(u"Queen"_s, u"Innuendo"_s))
        << worker.messages.join(u'\n').toStdString();
    EXPECT_TRUE(worker.Save(u"Kino"_s, u"Gruppa krovi"_s));
    EXPECT_EQ(worker.messages.count(line), 1);
    EXPECT_EQ(worker->WaitingRows(), 0);
    QStringList expected;
    for (const QString &title : GetParam().carried)
        expected.append(title == u"Waterloo"_s ? u"19:00:00\tWaterloo"_s : u"19:01:00\tAfrica"_s);
    expected << u"20:00:00\tInnuendo"_s << u"20:01:00\tGruppa krovi"_s;
    EXPECT_EQ(Rows(), expected);
}

void Overwrite(const QString &file, qint64 at, const QByteArray &bytes) {
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.seek(at));
    ASSERT_EQ(damaged.write(bytes), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedQueueTest,
    ::testing::Values(
        DamageCase{"NotADatabase",
                   [](const QString &file) { Overwrite(file, 0, QByteArray(4096, 'x')); },
                   "file is not a database",
                   {}},
        // The table's page (the second) spoiled: the schema is read, the rows are not.
        DamageCase{"RowsUnreadable",
                   [](const QString &file) { Overwrite(file, 4096, QByteArray(4096, '\xff')); },
                   "malformed",
                   {}}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

// A small file system of its own, mounted for the test and filled up.
class SmallDisk {
public:
    explicit SmallDisk(const QString &path)
        : m_path(path) {
        QDir().mkpath(path);
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=256k") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(strerror(errno));
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const QString &Error() const { return m_error; }
    // Writes a file until no byte more fits.
    bool Fill() {
        QFile filler(m_path + u"/filler"_s);
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }
    bool Free() { return QFile::remove(m_path + u"/filler"_s); }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

TEST_F(DurabilityTest, RowsHeldInMemoryWhileTheDiskIsFullGoBackToTheFileWhenSpaceReturns) {
    SmallDisk disk(folder.filePath(u"disk"_s));
    if (!disk.Mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk.Error().toStdString();
    settings.queueFolder = folder.filePath(u"disk"_s);
    settings.port = FreeLoopbackPort();
    ASSERT_NE(settings.port, 0);
    const QString file = QueueFileIn(settings.queueFolder);
    QStringList titles;
    {
        RecordedWorker worker(settings);
        SetMinuteClock(worker);
        ASSERT_TRUE(worker->SaveCurrentSong(u"Abba"_s, u"Song 0"_s));
        titles << u"Song 0"_s;
        ASSERT_TRUE(disk.Fill());
        // The log's free pages may take a save or two yet.
        bool inMemory = false;
        for (int i = 1; i <= 20 && !inMemory; ++i) {
            titles << u"Song %1"_s.arg(i);
            inMemory = !worker->SaveCurrentSong(u"Abba"_s, titles.last());
        }
        ASSERT_TRUE(inMemory) << "the full disk took every row";
        EXPECT_THAT(worker.messages.join(u'\n').toStdString(),
                    HasSubstr("Rows wait in memory only and are lost if Oravine stops"));
        titles << u"In memory"_s;
        EXPECT_FALSE(worker->SaveCurrentSong(u"Abba"_s, titles.last()));

        ASSERT_TRUE(disk.Free());
        titles << u"Space is back"_s;
        worker->SaveCurrentSong(u"Abba"_s, titles.last());
        const QString back =
            u"The song queue %1 can be written again: the rows held in memory are in it"_s.arg(
                file);
        EXPECT_TRUE(QTest::qWaitFor([&] { return worker.messages.contains(back); }, 10000))
            << worker.messages.join(u'\n').toStdString();
        titles << u"In the file"_s;
        EXPECT_TRUE(worker->SaveCurrentSong(u"Abba"_s, titles.last()));
        worker.worker.reset();
        EXPECT_THAT(worker.messages.join(u'\n').toStdString(),
                    Not(HasSubstr("Rows held in memory only and not saved")));
    }
    EXPECT_EQ(QueuedTitles(file), titles);

    // They all reach the table, once each, in order.
    settings.port = s_db->Port();
    RecordedWorker next(settings);
    ASSERT_TRUE(next.WaitForAttempts()) << next.messages.join(u'\n').toStdString();
    QStringList stored;
    for (const QString &row : Rows())
        stored.append(row.section(u'\t', 1));
    EXPECT_EQ(stored, titles);
}

} // namespace
