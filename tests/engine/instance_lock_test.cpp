#include "InstanceLock.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString SettingsPath() const { return m_dir.filePath(u"Settings.ini"_qs); }

    QTemporaryDir m_dir;
};

TEST_F(InstanceLockTest, ASecondCopyOnTheSameFileIsRefusedUntilTheFirstEnds) {
    WriteAll(SettingsPath(), "[FTP]\r\nHost=a\r\n");
    auto first = std::make_unique<InstanceLock>(SettingsPath());
    EXPECT_EQ(first->Take(), std::nullopt);

    InstanceLock second(SettingsPath());
    EXPECT_EQ(second.Take(), u"Oravine is already running with %1 (process %2)."_qs.arg(
                                 QDir::toNativeSeparators(SettingsPath()))
                                 .arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(ReadAll(SettingsPath()), QByteArray("[FTP]\r\nHost=a\r\n"));

    // Another settings file is another station.
    InstanceLock other(m_dir.filePath(u"Other.ini"_qs));
    EXPECT_EQ(other.Take(), std::nullopt);

    first.reset();
    EXPECT_EQ(second.Take(), std::nullopt);
}

TEST_F(InstanceLockTest, TheLockOfAProcessThatDiedIsTakenOver) {
    // The lock file exactly as a copy leaves it behind when it is killed, but
    // naming a process that has ended.
    QProcess ended;
    ended.start(u"sh"_qs, {u"-c"_qs, u"echo $$"_qs});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QByteArray deadPid = ended.readAllStandardOutput().trimmed();
    ASSERT_FALSE(deadPid.isEmpty());
    QByteArray content;
    {
        InstanceLock probe(SettingsPath());
        ASSERT_EQ(probe.Take(), std::nullopt);
        content = ReadAll(SettingsPath() + u".lock"_qs);
    }
    ASSERT_FALSE(content.isEmpty());
    const qsizetype lineEnd = content.indexOf('\n');
    content = deadPid + content.mid(lineEnd);
    WriteAll(SettingsPath() + u".lock"_qs, content);

    InstanceLock next(SettingsPath());
    EXPECT_EQ(next.Take(), std::nullopt);
}

} // namespace
