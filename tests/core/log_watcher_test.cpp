// The log watcher on real files and real inotify. Waits are generous and only
// bound how long a test may take; what is checked is how many signals come.
#include "LogWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int Generous = 10'000; // ms to wait for a signal that is due

class LogWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(u"playing1_A.log"_s);
    }

    // Starts watching with the given settle time; the spy counts from here.
    void Watch(const QString &path, int settleMs = 300) {
        m_watcher.SetSettleTime(settleMs);
        m_watcher.SetPath(path);
        m_spy.clear();
    }

    static void Write(const QString &path, const QByteArray &bytes,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate) {
        QFile file(path);
        ASSERT_TRUE(file.open(mode)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
    }

    // Waits until count signals have come (or the generous limit has passed),
    // then a few settle times more so that a surplus signal would show.
    qsizetype SignalsAfterQuiet(qsizetype count) {
        QElapsedTimer waited;
        waited.start();
        while (m_spy.size() < count && waited.elapsed() < Generous)
            m_spy.wait(int(Generous - waited.elapsed()));
        QTest::qWait(3 * m_watcher.SettleTime() + 200);
        return m_spy.size();
    }

    QTemporaryDir m_dir;
    QString m_log;
    LogWatcher m_watcher;
    QSignalSpy m_spy{&m_watcher, &LogWatcher::Changed};
};

TEST_F(LogWatcherTest, RenameReplacedLogSignalsOnceAndIsWatchedAgain) {
    // The old file may still be open (the playout system holding its handle):
    // then it lives on under no name, and a watch left on it would hear nothing
    // of the new log.
    for (const bool oldStillOpen : {false, true}) {
        SCOPED_TRACE(oldStillOpen ? "old file still open" : "old file closed");
        Write(m_log, "|03:25| A, B\r\n");
        QFile holder(m_log);
        if (oldStillOpen) {
            ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
        }
        Watch(m_log);
        ASSERT_TRUE(m_watcher.IsWatching());

        const QString next = m_dir.filePath(u"playing1_A.log.tmp"_s);
        Write(next, "|04:00| C, D\r\n");
        ASSERT_EQ(
            std::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_log).constData()),
            0);
        EXPECT_EQ(SignalsAfterQuiet(1), 1);

        // The watch moved to the new file: a write in place, which the folder
        // does not report, is noticed.
        EXPECT_TRUE(m_watcher.IsWatching());
        Write(m_log, "|05:00| E, F\r\n", QIODevice::Append);
        EXPECT_EQ(SignalsAfterQuiet(2), 2);
    }
}

TEST_F(LogWatcherTest, LogWrittenInThreePartsSignalsOnce) {
    Write(m_log, "");
    // A settle time far beyond the test: however slowly the parts come, the
    // burst ends only when its writer closes the log.
    Watch(m_log, 600'000);
    QFile file(m_log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const char *part : {"|03:25| A, B\r\n", "|04:00| C, D\r\n", "\r\n|02:00| E, F\r\n"}) {
        file.write(part);
        file.flush();
        QTest::qWait(30); // each part reaches the watcher on its own
    }
    EXPECT_TRUE(m_spy.isEmpty()) << "a write still open";
    file.close();
    EXPECT_TRUE(m_spy.wait(Generous));
    EXPECT_FALSE(m_spy.wait(1000)) << "a second signal";
    EXPECT_EQ(m_spy.size(), 1);
}

// With a settle time far beyond the test, only a write known to be finished
// can be reported: one its writer closed, or a file renamed onto the log.
// A write still open keeps waiting for quiet.
TEST_F(LogWatcherTest, FinishedWriteIsReportedWithoutWaitingTheFullQuiet) {
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log, 600'000);

    Write(m_log, "|04:00| C, D\r\n");
    EXPECT_TRUE(m_spy.wait(Generous)) << "closed write";
    const QString next = m_dir.filePath(u"playing1_A.log.tmp"_s);
    Write(next, "|05:00| E, F\r\n");
    ASSERT_EQ(
        std::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_log).constData()), 0);
    EXPECT_TRUE(m_spy.wait(Generous)) << "renamed onto the log";
    ASSERT_EQ(m_spy.size(), 2);

    QFile open(m_log);
    ASSERT_TRUE(open.open(QIODevice::WriteOnly | QIODevice::Append));
    open.write("|06:00| G, H\r\n");
    open.flush();
    EXPECT_FALSE(m_spy.wait(1000)) << "a write still open";
    open.close();
    EXPECT_TRUE(m_spy.wait(Generous)) << "closed at last";
    EXPECT_EQ(m_spy.size(), 3);

    // Another file of the folder closed or renamed says nothing of the log.
    Write(m_dir.filePath(u"other.log"_s), "x");
    ASSERT_TRUE(QFile::rename(m_dir.filePath(u"other.log"_s), m_dir.filePath(u"other2.log"_s)));
    EXPECT_FALSE(m_spy.wait(1000));
}

TEST_F(LogWatcherTest, LogCreatedLaterSignals) {
    struct Case {
        const char *name;
        QString folder; // created first, when not there yet
    };
    const Case cases[] = {
        {"in its folder", m_dir.path()},
        {"in a folder made later", m_dir.filePath(u"later/logs"_s)},
    };
    for (const Case &c : cases) {
        const QString path = c.folder + u"/created.log"_s;
        Watch(path);
        EXPECT_FALSE(m_watcher.IsWatching()) << c.name;
        ASSERT_TRUE(QDir().mkpath(c.folder));
        QTest::qWait(50);
        Write(path, "|03:25| A, B\r\n");
        EXPECT_EQ(SignalsAfterQuiet(1), 1) << c.name;
        EXPECT_TRUE(m_watcher.IsWatching()) << c.name;
    }
}

TEST_F(LogWatcherTest, DeletedAndRecreatedLogSignalsOnceAndIsWatchedAgain) {
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log);
    ASSERT_TRUE(QFile::remove(m_log));
    Write(m_log, "|04:00| C, D\r\n");
    EXPECT_EQ(SignalsAfterQuiet(1), 1);
    Write(m_log, "|05:00| E, F\r\n", QIODevice::Append);
    EXPECT_EQ(SignalsAfterQuiet(2), 2);
}

TEST_F(LogWatcherTest, DeletedLogSignals) {
    // The cycle then finds no log and ends silently; the signal only has to
    // come, so that a log that reappears later is watched again.
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log);
    ASSERT_TRUE(QFile::remove(m_log));
    EXPECT_EQ(SignalsAfterQuiet(1), 1);
    EXPECT_FALSE(m_watcher.IsWatching());
    Write(m_log, "|04:00| C, D\r\n");
    EXPECT_EQ(SignalsAfterQuiet(2), 2);
}

TEST_F(LogWatcherTest, OtherFilesOfTheFolderSignalNothing) {
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log);
    Write(m_dir.filePath(u"playing2_B.log"_s), "|01:00| X, Y\r\n");
    ASSERT_TRUE(QFile::rename(m_dir.filePath(u"playing2_B.log"_s), m_dir.filePath(u"old.log"_s)));
    EXPECT_EQ(SignalsAfterQuiet(0), 0);
}

TEST_F(LogWatcherTest, DisabledSignalsNothingUntilEnabledAgain) {
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log);
    m_watcher.SetEnabled(false);
    EXPECT_FALSE(m_watcher.IsWatching());
    Write(m_log, "|04:00| C, D\r\n", QIODevice::Append);
    const QString next = m_dir.filePath(u"next.tmp"_s);
    Write(next, "|05:00| E, F\r\n");
    ASSERT_EQ(
        std::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_log).constData()), 0);
    EXPECT_EQ(SignalsAfterQuiet(0), 0);

    // Enabling takes the log as it is now: no signal for what happened while
    // disabled, one for the next change.
    m_watcher.SetEnabled(true);
    EXPECT_EQ(SignalsAfterQuiet(0), 0);
    Write(m_log, "|06:00| G, H\r\n", QIODevice::Append);
    EXPECT_EQ(SignalsAfterQuiet(1), 1);
}

TEST_F(LogWatcherTest, SamePathAgainKeepsAPendingChange) {
    Write(m_log, "|03:25| A, B\r\n");
    Watch(m_log, 1000);
    Write(m_log, "|04:00| C, D\r\n", QIODevice::Append);
    QTest::qWait(100); // the change is seen and waits for quiet
    m_watcher.SetPath(m_log);
    m_watcher.SetPath(QDir(m_dir.path()).relativeFilePath(m_log).prepend(m_dir.path() + u"/./"_s));
    EXPECT_EQ(SignalsAfterQuiet(1), 1);
}

TEST_F(LogWatcherTest, NewPathIsWatchedInsteadOfTheOld) {
    Write(m_log, "|03:25| A, B\r\n");
    const QString other = m_dir.filePath(u"other/playing.log"_s);
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(u"other"_s)));
    Write(other, "|03:25| A, B\r\n");
    Watch(m_log);
    m_watcher.SetPath(other);
    Write(m_log, "|04:00| C, D\r\n", QIODevice::Append);
    EXPECT_EQ(SignalsAfterQuiet(0), 0);
    Write(other, "|04:00| C, D\r\n", QIODevice::Append);
    EXPECT_EQ(SignalsAfterQuiet(1), 1);
}

// A log rewritten more often than the settle time never goes quiet; it is
// still reported, at the latest MaxSettleTimes settle times after the burst
// began.
TEST_F(LogWatcherTest, LogThatNeverGoesQuietIsStillReported) {
    Write(m_log, "");
    Watch(m_log, 100);
    QElapsedTimer writing;
    writing.start();
    while (writing.elapsed() < 100 * LogWatcher::MaxSettleTimes + 1500 && m_spy.isEmpty()) {
        Write(m_log, "|03:25| A, B\r\n", QIODevice::Append);
        QTest::qWait(20);
    }
    EXPECT_GE(m_spy.size(), 1);
}

} // namespace
