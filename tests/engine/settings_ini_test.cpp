#include "IniFile.h"
#include "OravineError.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(IniFile, ReadingRules) {
    const IniFile ini = IniFile::FromBytes("orphan=before any section\r\n"
                                           "[FTP]\r\n"
                                           "  Host =  ftp.example.com  \r\n"
                                           "Folder=\r\n"
                                           "Quoted=\"  padded  \"\r\n"
                                           "Single='x'\r\n"
                                           "Twice=''y''\r\n"
                                           "Mixed=\"z'\r\n"
                                           "Equation=a=b\r\n"
                                           "Host=second wins not\r\n"
                                           "; Commented=1\r\n"
                                           "[ Shoutcast ]\r\n"
                                           "URL=radio\n"
                                           "[ftp]\r\n"
                                           "Port=2121\r\n");
    auto value = [&](const char *section, const char *key) {
        return ini.Value(QString::fromLatin1(section), QString::fromLatin1(key));
    };
    EXPECT_EQ(value("ftp", "HOST"), u"ftp.example.com");
    EXPECT_EQ(value("FTP", "Folder"), QString());
    EXPECT_EQ(value("FTP", "Quoted"), u"  padded  ");
    EXPECT_EQ(value("FTP", "Single"), u"x");
    EXPECT_EQ(value("FTP", "Twice"), u"'y'");
    EXPECT_EQ(value("FTP", "Mixed"), u"\"z'");
    EXPECT_EQ(value("FTP", "Equation"), u"a=b");
    EXPECT_EQ(value("FTP", "Commented"), std::nullopt);
    EXPECT_EQ(value("FTP", "Port"), std::nullopt); // only the first [FTP] counts
    EXPECT_EQ(value("Shoutcast", "url"), u"radio");
    EXPECT_EQ(value("FTP", "orphan"), std::nullopt);
    EXPECT_EQ(value("Skins", "Directory"), std::nullopt);
}

TEST(IniFile, WritingEditsInPlaceAndLeavesOtherLinesAlone) {
    IniFile ini = IniFile::FromBytes("; written by hand\r\n"
                                     "[ftp]\r\n"
                                     "HOST=old.example.com ; not a comment\r\n"
                                     "Unknown=keep me\r\n"
                                     "\r\n"
                                     "[Mine]\r\n"
                                     "x = 1\n"
                                     "[Settings]\r\n"
                                     "Format=1");
    ini.SetValue(u"FTP"_qs, u"Host"_qs, u"new.example.com"_qs);
    ini.SetValue(u"FTP"_qs, u"Folder"_qs, u"pub"_qs);
    ini.SetValue(u"Settings"_qs, u"Format"_qs, u"0"_qs);
    ini.SetValue(u"Settings"_qs, u"Duration"_qs, u"00:02:00"_qs);
    ini.SetValue(u"Skins"_qs, u"Skin Name"_qs, u"BlueIce"_qs);
    EXPECT_EQ(ini.ToBytes(), QByteArray("; written by hand\r\n"
                                        "[ftp]\r\n"
                                        "HOST=new.example.com\r\n"
                                        "Unknown=keep me\r\n"
                                        "Folder=pub\r\n"
                                        "\r\n"
                                        "[Mine]\r\n"
                                        "x = 1\n"
                                        "[Settings]\r\n"
                                        "Format=0\r\n"
                                        "Duration=00:02:00\r\n"
                                        "[Skins]\r\n"
                                        "Skin Name=BlueIce\r\n"));
}

TEST(IniFile, AnsiAndUtf16LeFiles) {
    // Windows-1252 without a byte-order mark; unmappable characters become '?'.
    IniFile ansiIni = IniFile::FromBytes("[A]\r\nK=caf\xE9 \x80\r\n");
    EXPECT_EQ(ansiIni.Value(u"A"_qs, u"K"_qs), QString::fromUtf8("café €"));
    ansiIni.SetValue(u"A"_qs, u"L"_qs, QString::fromUtf8("Ωmega é"));
    EXPECT_EQ(ansiIni.ToBytes(), QByteArray("[A]\r\nK=caf\xE9 \x80\r\nL=?mega \xE9\r\n"));

    // A file that starts with FF FE stays UTF-16LE and holds any character.
    const QString text = QString::fromUtf8("[A]\r\nK=Ωmega ♪\r\n");
    IniFile wide = IniFile::FromBytes(Utf16Le(text));
    EXPECT_EQ(wide.Value(u"A"_qs, u"k"_qs), QString::fromUtf8("Ωmega ♪"));
    wide.SetValue(u"B"_qs, u"K"_qs, QString::fromUtf8("𝄞"));
    EXPECT_EQ(wide.ToBytes(), Utf16Le(text + QString::fromUtf8("[B]\r\nK=𝄞\r\n")));
}

// Found by fuzzing: what follows the mark FF FE is read unit by unit, so a
// second mark neither turns the file big-endian nor gets lost on saving.
TEST(IniFile, Utf16FileWithASecondMarkReadsAndWritesBack) {
    struct Case {
        const char *name;
        QByteArray bytes;
        QString value; // of [A] K
    };
    const QByteArray body = Utf16Le(u"[A]\r\nK=v\r\n"_qs);
    const Case cases[] = {
        {"mark twice", QByteArray("\xFF\xFE\xFF\xFE") + body.mid(2), u"v"_qs},
        {"mark three times", QByteArray("\xFF\xFE\xFF\xFE\xFF\xFE") + body.mid(2), u"v"_qs},
        // U+FFFE is no character; the line it starts is no section header.
        {"reversed mark after the mark", QByteArray("\xFF\xFE\xFE\xFF") + body.mid(2), QString()},
    };
    for (const Case &c : cases) {
        IniFile ini = IniFile::FromBytes(c.bytes);
        EXPECT_EQ(ini.ToBytes(), c.bytes) << c.name;
        EXPECT_EQ(ini.Value(u"A"_qs, u"K"_qs).value_or(QString()), c.value) << c.name;
        ini.SetValue(u"B"_qs, u"L"_qs, u"w"_qs);
        EXPECT_EQ(IniFile::FromBytes(ini.ToBytes()).Value(u"B"_qs, u"L"_qs), u"w"_qs) << c.name;
        EXPECT_TRUE(ini.ToBytes().startsWith(c.bytes)) << c.name;
    }
}

TEST(IniFile, MissingFileReadsEmptyAndSaveCreatesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Settings.ini"_qs);
    IniFile ini = IniFile::Load(path);
    EXPECT_EQ(ini.ToBytes(), QByteArray());
    ini.SetValue(u"Form"_qs, u"Left"_qs, u"10"_qs);
    ini.Save(path);
    EXPECT_EQ(ReadAll(path), QByteArray("[Form]\r\nLeft=10\r\n"));
    EXPECT_EQ(IniFile::Load(path).Value(u"form"_qs, u"left"_qs), u"10");
}

void ExpectWriteFailure(const IniFile &ini, const QString &path) {
    try {
        ini.Save(path);
        ADD_FAILURE() << "saved to " << path.toStdString();
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(),
                  u"Unable to write to "_qs +
                      QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    }
}

// Each case fails for root as well, which file modes alone would not.
TEST(IniFile, SaveFailureNamesThePathAndKeepsTheOldFile) {
    QTemporaryDir dir;
    IniFile ini;
    ini.SetValue(u"Form"_qs, u"Left"_qs, u"10"_qs);

    // The folder of the settings file is a regular file.
    const QString blocker = dir.filePath(u"not-a-folder"_qs);
    WriteAll(blocker, "plain file");
    ExpectWriteFailure(ini, blocker + u"/Settings.ini"_qs);

    // An existing file whose folder cannot take the temporary file beside it: its
    // name leaves no room for the temporary suffix.
    const QString longName = dir.filePath(QString(250, QLatin1Char('s')));
    WriteAll(longName, "[Form]\r\nLeft=1\r\n");
    ExpectWriteFailure(ini, longName);
    EXPECT_EQ(ReadAll(longName), QByteArray("[Form]\r\nLeft=1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind

    // Where file modes still count, a write-protected file is not replaced.
    const QString locked = dir.filePath(u"Locked.ini"_qs);
    WriteAll(locked, "[Form]\r\nLeft=2\r\n");
    QFile::setPermissions(locked, QFile::ReadOwner);
    if (!QFileInfo(locked).isWritable()) {
        ExpectWriteFailure(ini, locked);
        EXPECT_EQ(ReadAll(locked), QByteArray("[Form]\r\nLeft=2\r\n"));
    }
}

// A disk that fills while the settings are written: the file must stay as it
// was, not be replaced by the part that fit. The process's file size limit
// stands in for the full disk, which only root could make.
TEST(IniFile, AWriteCutShortKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Settings.ini"_qs);
    const QByteArray before = "[Form]\r\nLeft=1\r\n";
    WriteAll(path, before);
    IniFile ini;
    for (int i = 0; i < 100; ++i)
        ini.SetValue(u"Form"_qs, u"Key%1"_qs.arg(i), u"a value long enough to pass the limit"_qs);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Beyond the limit a write fails with EFBIG, as with ENOSPC on a full disk,
    // instead of ending the process.
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        ini.Save(path);
    } catch (const OravineError &error) {
        failed = true;
        EXPECT_TRUE(error.Message().contains(path)) << error.Message().toStdString();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldAction);

    EXPECT_TRUE(failed) << "the cut-short write was reported as saved";
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind
}

} // namespace
