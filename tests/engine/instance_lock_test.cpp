#include "InstanceLock.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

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
    EXPECT_EQ(second.Take(), u"Oravine is already running with %1 (process %2)."_qs
                                 .arg(QDir::toNativeSeparators(SettingsPath()))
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

TEST_F(InstanceLockTest, EveryNameOfOneSettingsFileSharesOneLock) {
    // Each case gives a second name for Settings.ini in the test folder; a
    // copy started with that name must meet the first copy's lock.
    struct Case {
        const char *name;
        std::function<QString(const QDir &)> otherName;
    };
    const Case cases[] = {
        {"a link to the file",
         [](const QDir &dir) {
             QFile::link(dir.filePath(u"Settings.ini"_qs), dir.filePath(u"link.ini"_qs));
             return dir.filePath(u"link.ini"_qs);
         }},
        {"a link to the folder",
         [](const QDir &dir) {
             QFile::link(dir.path(), dir.filePath(u"folder-link"_qs));
             return dir.filePath(u"folder-link/Settings.ini"_qs);
         }},
        {"a link to a link, relative",
         [](const QDir &dir) {
             QFile::link(u"Settings.ini"_qs, dir.filePath(u"one.ini"_qs));
             QFile::link(u"one.ini"_qs, dir.filePath(u"two.ini"_qs));
             return dir.filePath(u"two.ini"_qs);
         }},
        {"a path with dot-dot",
         [](const QDir &dir) {
             dir.mkdir(u"sub"_qs);
             return dir.filePath(u"sub/../Settings.ini"_qs);
         }},
    };
    for (const bool fileExists : {true, false}) {
        for (const Case &c : cases) {
            QTemporaryDir temporary;
            ASSERT_TRUE(temporary.isValid());
            const QDir dir(temporary.path());
            const QString settings = dir.filePath(u"Settings.ini"_qs);
            // A first start makes the file only when it saves.
            if (fileExists)
                WriteAll(settings, "[FTP]\r\nHost=a\r\n");
            const QString other = c.otherName(dir);
            const QString label = QString::fromLatin1(c.name) +
                                  (fileExists ? u", file present"_qs : u", no file yet"_qs);

            InstanceLock first(settings);
            ASSERT_EQ(first.Take(), std::nullopt) << label.toStdString();
            InstanceLock second(other);
            EXPECT_EQ(second.Take(),
                      u"Oravine is already running with %1 (process %2)."_qs
                          .arg(QDir::toNativeSeparators(QFileInfo(dir.path()).canonicalFilePath() +
                                                        u"/Settings.ini"_qs))
                          .arg(QCoreApplication::applicationPid()))
                << label.toStdString();
            // The lock lies beside the file itself, never beside a link.
            EXPECT_EQ(dir.entryList({u"*.lock"_qs}, QDir::Files | QDir::Hidden),
                      QStringList{u"Settings.ini.lock"_qs})
                << label.toStdString();
        }
    }
}

TEST_F(InstanceLockTest, AFolderThatTakesNoLockFileIsNamedAndRefused) {
    // A file where the folder should be: no lock file can be made there, not
    // even by root, who could write into a folder without write permission.
    const QString notAFolder = m_dir.filePath(u"plain-file"_qs);
    WriteAll(notAFolder, "x");
    InstanceLock lock(notAFolder + u"/Settings.ini"_qs);
    const std::optional<QString> refusal = lock.Take();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal,
              u"Oravine cannot lock its settings %1/Settings.ini: no lock file can be made in the "
              "folder %1 (the lock file cannot be made there)."_qs.arg(notAFolder));
}

} // namespace
