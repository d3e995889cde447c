#include "IniFile.h"
#include "OravineError.h"
#include "PasswordVault.h"
#include "SettingsFile.h"
#include "SettingsValues.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using K = SettingKey;

// The keys these tests were written for. A key added later holds its design
// value here, and the layout checks below look past it.
constexpr int KnownKeyCount = static_cast<int>(K::CodePage) + 1;

// A key counts as known when its enumerator lies below CodePage + 1, so every enumerator declared
// after CodePage is a later key.
bool IsKnownKey(SettingKey key) {
    return static_cast<int>(key) < KnownKeyCount;
}

// The settings' owner as plain values, seeded from the key table's design
// values. Only what the design leaves open, or what a test needs otherwise,
// is listed.
class StandInStore : public SettingsAccess {
public:
    // Every table key gets a value first, so Value never misses a key in the table. The overrides
    // below then fill what the design leaves open.
    StandInStore() {
        for (const SettingInfo &info : SettingTable())
            values[info.key] = DesignValue(info.key);
        // The window's place and size have no design value: the system chooses.
        values[K::FormLeft] = 0;
        values[K::FormTop] = 0;
        values[K::FormWidth] = 652;
        values[K::FormHeight] = 402;
        // An empty port field, so the fixed default shows where it applies.
        values[K::DbPort] = QString();
    }

    // map::at throws std::out_of_range for a key that is not in the map, so a key outside
    // SettingTable fails loudly instead of reading an empty QVariant.
    QVariant Value(SettingKey key) const override { return values.at(key); }
    void SetValue(SettingKey key, const QVariant &value) override {
        // Each call is recorded before anything else, in call order and with duplicates, so tests
        // can check which keys a load set and in what order.
        set.push_back(key);
        if (key == K::ShoutcastDelay) {
            // The delay field's change handling rejects a text that is no number.
            values[key] = value;
            // The text is stored before the check, so a rejected text stays in the store (the
            // failed-keys test reads 'ten' back). The throw reaches the loader as this key's
            // error.
            bool ok = false;
            // Any text that is not a whole base-10 number, an empty one included, leaves ok false.
            value.toString().toInt(&ok);
            if (!ok)
                throw OravineError(u"'"_qs + value.toString() +
                                   u"' is not a valid integer value"_qs);
            return;
        }
        values[key] = value;
    }
    // The loads expect this once per key, in table order (see LoadOrder), even when the file lacks
    // the key or cannot be read.
    void KeyLoaded(SettingKey key) override { loaded.push_back(key); }
    void ReportError(const QString &message) override { errors.push_back(message); }

    // std::map keeps keys ordered, so two stores compare with == key by key.
    std::map<SettingKey, QVariant> values;
    std::vector<SettingKey> set;
    std::vector<SettingKey> loaded;
    std::vector<QString> errors;
};

// Every known key changed from its design default; texts chosen to survive
// the file's rules (ANSI code page for plain texts, blanks and quotes at the ends).
StandInStore Edited() {
    // Starts from the design-seeded store, so keys added after these tests keep their design
    // values and only the listed keys change.
    StandInStore w;
    const std::map<SettingKey, QVariant> edits = {
        {K::FormLeft, -1200},
        {K::FormTop, 35},
        {K::FormWidth, 800},
        {K::FormHeight, 600},
        {K::FtpHost, u"ftp.radio.example"_qs},
        {K::FtpFolder, u"  /public html/ "_qs},
        {K::FtpPort, u"2121"_qs},
        {K::FtpUserName, u"'dj'"_qs},
        {K::FtpPassword, QString::fromUtf8("pässwörd ♪ = ;")},
        {K::FtpLogFile, QString::fromUtf8("Café.log")},
        {K::FtpUpload, true},
        {K::ShoutcastActive, true},
        {K::ShoutcastUrl, u"stream.example"_qs},
        {K::ShoutcastPort, u"8000"_qs},
        {K::ShoutcastDelay, u"25"_qs},
        {K::ShoutcastSid, u"2"_qs},
        {K::ShoutcastV2, true},
        {K::ShoutcastPassword, u"\"quoted\""_qs},
        {K::Format, 1},
        {K::Duration, QTime(0, 1, 30)},
        {K::OnlyCurrentPlayingSong, true},
        {K::LastModified, 46008.6180555556},
        {K::RefreshInterval, QTime(0, 2, 30)},
        {K::OutputMask, u"%title by %artist"_qs},
        {K::LogFilePath, u"C:\\Playout\\playing1_A.log"_qs},
        {K::DbAutoSave, true},
        {K::DbServer, u"127.0.0.1"_qs},
        {K::DbDataBase, u"radio"_qs},
        {K::DbUser, u"songs"_qs},
        {K::DbPassword, QString::fromUtf8("дб-пароль")},
        {K::DbPort, u"3307"_qs},
        {K::ReplaceList, QString::fromUtf8("é||e\r\nß||ss\r\n")},
        {K::HtmlHeader, QString::fromUtf8("<title>Ωmega 🎵</title>\r\n")},
        {K::HtmlPlayedBody, QString()},
        {K::HtmlCurrentBody, u"<b>%artist</b>"_qs},
        {K::HtmlUpcomingBody, u"<i>%title</i>\r\n\r\n"_qs},
        {K::HtmlBottom, u"</html>\r\n"_qs},
        {K::SkinDirectory, u"/opt/skins"_qs},
        {K::SkinName, u"Night"_qs},
        {K::SkinActive, true},
        {K::WatchLog, false},
        {K::FtpPassive, true},
        {K::FtpEncryption, 1},
        {K::FtpCertificateSha256,
         u"3A:4B:5C:6D:7E:8F:90:A1:B2:C3:D4:E5:F6:07:18:29:3A:4B:5C:6D:7E:8F:90:A1:B2:C3:D4:E5:F6:07:18:29"_qs},
        {K::FtpSafeReplace, true},
        {K::ShoutcastServerType, 1},
        {K::ShoutcastMount, u"/live, /live.aac"_qs},
        {K::ShoutcastUser, u"admin"_qs},
        {K::ShoutcastHttps, true},
        {K::ShoutcastCertificateSha256,
         u"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"_qs},
        {K::ShoutcastResendMinutes, 5},
        {K::DbOneRowPerAiring, true},
        {K::CodePage, u"KOI8-R"_qs},
        {K::HtmlEscape, false},
    };
    for (const auto &[key, value] : edits)
        w.values[key] = value;
    return w;
}

// Names compare ignoring case and surrounding blanks, as a hand-written file may have [ftp] or
// "host " where the table has FTP and Host.
bool SameName(const QString &text, QLatin1String name) {
    return text.trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// `text` (lines ending in CR LF) without the lines of keys added after these
// tests, nor the header of a section that only such keys use; other lines,
// unknown ones included, stay as they are.
QString WithoutLaterKeys(const QString &text) {
    // A section counts as later only when every table key in it is a later key: a single known key
    // keeps the header. A section that holds no table key at all returns false and stays.
    const auto laterSection = [](const QString &section) {
        bool later = false;
        for (const SettingInfo &info : SettingTable()) {
            if (SameName(section, info.section)) {
                if (IsKnownKey(info.key))
                    return false;
                later = true;
            }
        }
        return later;
    };
    // A line is dropped when the name before '=' matches a later key of the current section.
    const auto laterKey = [](const QString &section, const QString &name) {
        for (const SettingInfo &info : SettingTable())
            if (!IsKnownKey(info.key) && SameName(section, info.section) &&
                SameName(name, info.name))
                return true;
        return false;
    };
    QStringList kept;
    QString section;
    // The text is split on CR LF, so a file ending in CR LF gives a last empty element; keeping it
    // restores that ending on join.
    for (const QString &line : text.split(u"\r\n"_qs)) {
        if (line.startsWith(u'[')) {
            // Takes the text between '[' and the first ']', e.g. "Form" from "[Form]". The section
            // is updated even for a dropped header, so the key lines under it match later keys and
            // are dropped as well.
            section = line.mid(1, line.indexOf(u']') - 1);
            if (laterSection(section))
                continue;
        } else if (line.contains(u'=') && laterKey(section, line.section(u'=', 0, 0))) {
            continue;
        }
        kept << line;
    }
    return kept.join(u"\r\n"_qs);
}

// Table order, in which every load is expected to call KeyLoaded.
std::vector<SettingKey> LoadOrder() {
    std::vector<SettingKey> keys;
    for (const SettingInfo &info : SettingTable())
        keys.push_back(info.key);
    return keys;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Each test starts with the per-user key under its own temporary folder, so protected
        // passwords are made and read with a key of the test's own.
        UseKeyFolder(u"config"_qs);
    }
    // Two tests change QLocale's default, and resetting it to C keeps their time and number
    // formats out of later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Points the per-user key at a folder of this test's own.
    void UseKeyFolder(const QString &name) {
        // qputenv sets the variable for the whole process. The key file is looked up under it, as
        // the blocker test's key path under blocker/config/oravine shows.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(name)));
    }

    QString Path() const { return m_dir.filePath(u"Settings.ini"_qs); }

    // Reads a key's raw stored text, or "<missing>" when the key is absent, so an absent key and
    // an empty value can be told apart.
    QString Stored(const char *section, const char *key) const {
        return IniFile::Load(Path())
            .Value(QString::fromLatin1(section), QString::fromLatin1(key))
            .value_or(u"<missing>"_qs);
    }

    QTemporaryDir m_dir;
};

// Every edited value must come back equal after a save and a load into a fresh store, including
// non-Latin passwords and memos and a negative window position. The load must report nothing and
// call KeyLoaded for every key in table order.
TEST_F(SettingsFileTest, SaveThenLoadGivesBackEveryValue) {
    const StandInStore edited = Edited();
    SettingsFile(Path()).SaveSettings(edited);

    StandInStore fresh;
    SettingsFile(Path()).LoadSettings(fresh);
    EXPECT_TRUE(fresh.errors.empty());
    EXPECT_EQ(fresh.loaded, LoadOrder());
    // Compared key by key, so a failure names the key.
    for (const auto &[key, value] : edited.values)
        EXPECT_EQ(fresh.values.at(key), value) << SettingDisplayName(key).toStdString();
}

// The expected list is fixed because WithoutLaterKeys removes keys added after these tests.
// Section headers have no '=', so section() returns them whole, and the final empty element comes
// from the file ending in CR LF.
TEST_F(SettingsFileTest, NewFileHoldsTheSectionsAndKeysInSaveOrder) {
    StandInStore window;
    window.values[K::FtpPassword] = u"secret"_qs;
    SettingsFile(Path()).SaveSettings(window);

    const QStringList lines =
        WithoutLaterKeys(QString::fromLatin1(ReadAll(Path()))).split(u"\r\n"_qs);
    QStringList names;
    for (const QString &line : lines)
        names << line.section(u'=', 0, 0);
    EXPECT_EQ(names, QStringList({u"[Form]"_qs,
                                  u"Left"_qs,
                                  u"Top"_qs,
                                  u"Width"_qs,
                                  u"Height"_qs,
                                  u"[FTP]"_qs,
                                  u"Host"_qs,
                                  u"Folder"_qs,
                                  u"Port"_qs,
                                  u"UserName"_qs,
                                  u"Password"_qs,
                                  u"LogFile"_qs,
                                  u"FTPUpload"_qs,
                                  u"Passive"_qs,
                                  u"Encryption"_qs,
                                  u"CertificateSHA256"_qs,
                                  u"SafeReplace"_qs,
                                  u"[Shoutcast]"_qs,
                                  u"ActiveShoutcast"_qs,
                                  u"URL"_qs,
                                  u"Port"_qs,
                                  u"Delay"_qs,
                                  u"Password"_qs,
                                  u"SID"_qs,
                                  u"SCv2"_qs,
                                  u"ServerType"_qs,
                                  u"Mount"_qs,
                                  u"User"_qs,
                                  u"HTTPS"_qs,
                                  u"CertificateSHA256"_qs,
                                  u"ResendMinutes"_qs,
                                  u"[Settings]"_qs,
                                  u"Format"_qs,
                                  u"Duration"_qs,
                                  u"OnlyCurrentPlayingSong"_qs,
                                  u"LastModified"_qs,
                                  u"RefreshInterval"_qs,
                                  u"OutputMask"_qs,
                                  u"LogFilePath"_qs,
                                  u"ReplaceList"_qs,
                                  u"WatchLog"_qs,
                                  u"CodePage"_qs,
                                  u"[DBConnect]"_qs,
                                  u"AutoSaveToDataBase"_qs,
                                  u"Server"_qs,
                                  u"DataBase"_qs,
                                  u"User"_qs,
                                  u"Password"_qs,
                                  u"Port"_qs,
                                  u"OneRowPerAiring"_qs,
                                  u"[HTML Template]"_qs,
                                  u"Header"_qs,
                                  u"PlayedBody"_qs,
                                  u"CurrentBody"_qs,
                                  u"UpcomingBody"_qs,
                                  u"Bottom"_qs,
                                  u"[Skins]"_qs,
                                  u"Directory"_qs,
                                  u"Skin Name"_qs,
                                  u"Skin Active"_qs,
                                  QString()}));

    // A memo is not stored as written; this pins the exact stored form of the default replace
    // list.
    EXPECT_EQ(Stored("Settings", "ReplaceList"), u"EFBBBFC3A97C7C650D0A");
    EXPECT_EQ(Stored("Settings", "Duration"), u"00:02:00");
    EXPECT_EQ(Stored("Settings", "LastModified"), u"0");
    EXPECT_EQ(Stored("DBConnect", "Port"), u"3306"); // the field was empty
    // An empty password is stored empty, not protected.
    EXPECT_EQ(Stored("DBConnect", "Password"), QString());
    // A non-empty password is stored in protected form, and its plain text appears nowhere in the
    // file's bytes.
    EXPECT_TRUE(Stored("FTP", "Password").startsWith(u"ORV1:"));
    EXPECT_FALSE(ReadAll(Path()).contains("secret"));
}

// With no file, the values keep their design defaults except for the keys with a fixed default.
// The known keys listed below are set, the empty DbPort field becomes 3306, and no file is
// created.
TEST_F(SettingsFileTest, NoFileLeavesTheDesignDefaultsAndSetsTheFixedOnes) {
    StandInStore window;
    const auto design = window.values;
    SettingsFile(Path()).LoadSettings(window);

    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.loaded, LoadOrder());
    std::vector<SettingKey> knownSet, laterSet, laterFixed;
    // SetValue calls are split into known and later keys, so the known list stays fixed as keys
    // are added.
    for (SettingKey key : window.set)
        (IsKnownKey(key) ? knownSet : laterSet).push_back(key);
    EXPECT_EQ(knownSet, (std::vector<SettingKey>{K::ShoutcastV2, K::DbAutoSave, K::DbServer,
                                                 K::DbDataBase, K::DbUser, K::DbPassword, K::DbPort,
                                                 K::DbOneRowPerAiring, K::CodePage}));
    // Without a file, a later key whose older files read otherwise keeps its
    // design value: nothing is set for it.
    for (const SettingInfo &info : SettingTable())
        if (!IsKnownKey(info.key) && FixedDefault(info.key, false))
            laterFixed.push_back(info.key);
    // The later keys set without a file must be exactly those for which FixedDefault(key, false)
    // holds, in table order.
    EXPECT_EQ(laterSet, laterFixed);
    EXPECT_EQ(window.values.at(K::DbPort), u"3306"_qs);
    // The port is put back to its seeded empty value, so the whole-store comparison shows that
    // nothing else changed.
    window.values[K::DbPort] = design.at(K::DbPort);
    EXPECT_EQ(window.values, design);
    EXPECT_FALSE(QFile::exists(Path()));
}

// A stored 0, 1 or 2 loads as is; 3 and any negative number load as -1, the value for no
// selection.
TEST_F(SettingsFileTest, FormatKeepsTextHtmlAndJsonAndSelectsNothingElse) {
    for (const auto &[stored, loaded] :
         {std::pair{"0", 0}, {"1", 1}, {"2", 2}, {"3", -1}, {"-1", -1}, {"-2", -1}}) {
        WriteAll(Path(), QByteArray("[Settings]\r\nFormat=") + stored + "\r\n");
        StandInStore store;
        SettingsFile(Path()).LoadSettings(store);
        EXPECT_EQ(store.values.at(K::Format), loaded) << stored;
    }
}

// Escaping changes what the page shows, so a station that upgrades keeps its
// page byte for byte until it ticks the box; a station that starts afresh gets
// the safe page. The value read is written back, so the file says it next time.
TEST_F(SettingsFileTest, EscapeHtmlIsOnInANewFileAndOffInAnOlderOneWithoutIt) {
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no Settings.ini yet
        bool escape;
        const char16_t *stored;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true, u"1"},
        {"an older file", QByteArray("[HTML Template]\r\nHeader=EFBBBF3C703E\r\n"), false, u"0"},
        {"an empty file", QByteArray(), false, u"0"},
        {"ticked", QByteArray("[HTML Template]\r\nEscapeHtml=1\r\n"), true, u"1"},
        {"not ticked", QByteArray("[HTML Template]\r\nEscapeHtml=0\r\n"), false, u"0"},
        {"unreadable", QByteArray("[HTML Template]\r\nEscapeHtml=maybe\r\n"), false, u"0"},
    };
    // The file is removed first, so the "no file" case really starts without one and no case sees
    // the file the previous one saved.
    for (const Case &c : cases) {
        QFile::remove(Path());
        if (c.file)
            WriteAll(Path(), *c.file);
        StandInStore window;
        SettingsFile file(Path());
        file.LoadSettings(window);
        EXPECT_TRUE(window.errors.empty()) << c.name;
        EXPECT_EQ(window.values.at(K::HtmlEscape), c.escape) << c.name;
        // The save writes the loaded choice back, so an older file gets an explicit EscapeHtml=0.
        file.SaveSettings(window);
        EXPECT_EQ(Stored("HTML Template", "EscapeHtml"), QString::fromUtf16(c.stored)) << c.name;
        if (c.file)
            continue;
        // In a new file its place is the last key of its section.
        const QString saved = QString::fromLatin1(ReadAll(Path()));
        // The line after Bottom= must be EscapeHtml=, and the line after that must start [Skins].
        // Adding 2 steps past the CR LF just found, so each search finds the next line break.
        const qsizetype bottom = saved.indexOf(u"\r\nBottom="_qs);
        const qsizetype escape = saved.indexOf(u"\r\nEscapeHtml="_qs);
        ASSERT_GE(bottom, 0);
        EXPECT_EQ(saved.indexOf(u"\r\n"_qs, bottom + 2), escape);
        EXPECT_EQ(saved.indexOf(u"\r\n"_qs, escape + 2), saved.indexOf(u"\r\n[Skins]"_qs));
    }
}

// Values that cannot be read fall back per key without any error. Left=abc keeps the design value,
// and Top=$10 loads as 16. The switch texts yes and maybe load as false, and Format 5 loads as -1.
// An empty replace list takes the default text, while an empty header memo stays empty.
TEST_F(SettingsFileTest, UnreadableAndSpecialValues) {
    WriteAll(Path(), "[Form]\r\nLeft=abc\r\nTop=$10\r\n"
                     "[FTP]\r\nFolder=\r\nFTPUpload=yes\r\n"
                     "[Shoutcast]\r\nSCv2=maybe\r\n"
                     "[Settings]\r\nFormat=5\r\nDuration=2 minutes\r\nLastModified=44197,5\r\n"
                     "RefreshInterval=00:00:00\r\nReplaceList=\r\n"
                     "[DBConnect]\r\nPort=abc\r\nServer=\r\n"
                     "[HTML Template]\r\nHeader=EFBBBF\r\n");
    StandInStore window;
    const auto design = window.values;
    SettingsFile(Path()).LoadSettings(window);

    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.values.at(K::FormLeft), design.at(K::FormLeft));
    EXPECT_EQ(window.values.at(K::FormTop), 16);
    EXPECT_EQ(window.values.at(K::FtpFolder), QString()); // present but empty
    EXPECT_EQ(window.values.at(K::FtpUpload), false);
    EXPECT_EQ(window.values.at(K::ShoutcastV2), false);
    EXPECT_EQ(window.values.at(K::Format), -1); // no selection
    EXPECT_EQ(window.values.at(K::Duration), QTime(0, 2));
    EXPECT_EQ(window.values.at(K::LastModified), 0.0); // comma read where a point is used
    EXPECT_EQ(window.values.at(K::RefreshInterval), QTime(0, 0));
    EXPECT_EQ(window.values.at(K::ReplaceList), design.at(K::ReplaceList)); // empty: default text
    EXPECT_EQ(window.values.at(K::DbPort), u"3306"_qs);
    EXPECT_EQ(window.values.at(K::HtmlHeader), QString()); // an emptied memo stays empty

    // The save writes the normalized values back: -1 for Format, 3306 for the port, and the empty
    // header in its stored form.
    SettingsFile(Path()).SaveSettings(window);
    EXPECT_EQ(Stored("Settings", "Format"), u"-1");
    EXPECT_EQ(Stored("DBConnect", "Port"), u"3306");
    EXPECT_EQ(Stored("HTML Template", "Header"), u"EFBBBF");
}

// Plain values come back cut to 2047 characters; memos and protected passwords,
// whose stored form is far longer than their text, come back whole.
TEST_F(SettingsFileTest, ReadingLimitCutsPlainValuesOnly) {
    const QString longText = QString(3000, u'x');
    const QString longMemo = QString(1500, QChar(0xE9)) + u"\r\n"_qs; // 3002 bytes of UTF-8
    StandInStore window;
    window.values[K::OutputMask] = longText;
    window.values[K::ReplaceList] = longMemo;
    window.values[K::FtpPassword] = longText;
    SettingsFile(Path()).SaveSettings(window);
    EXPECT_EQ(Stored("Settings", "OutputMask"), longText); // written whole
    {
        IniFile ini = IniFile::Load(Path());
        // The password is written plainly after the save, as a legacy file holds it, so it is read
        // as a plain value and is cut like one.
        ini.SetValue(u"Shoutcast"_qs, u"Password"_qs, QString(3000, u'y')); // legacy, plain
        ini.Save(Path());
    }

    StandInStore loaded;
    SettingsFile(Path()).LoadSettings(loaded);
    EXPECT_TRUE(loaded.errors.empty());
    // Of 3000 characters, only the first 2047 come back.
    EXPECT_EQ(loaded.values.at(K::OutputMask), QString(2047, u'x'));
    EXPECT_EQ(loaded.values.at(K::ShoutcastPassword), QString(2047, u'y'));
    // The memo and the protected FTP password come back whole even though their stored text is
    // longer than the limit.
    EXPECT_EQ(loaded.values.at(K::ReplaceList), longMemo);
    EXPECT_EQ(loaded.values.at(K::FtpPassword), longText);
}

// A settings file that exists but cannot be read is reported, every key still
// loads (fixed defaults included), and saving refuses rather than write those
// defaults over it.
TEST_F(SettingsFileTest, UnreadableFileIsReportedAndNotOverwritten) {
    ASSERT_TRUE(QDir().mkpath(Path())); // a folder in its place: unreadable for root too
    // Messages show the path with native separators, so the expectations build it the same way.
    const QString shown = QDir::toNativeSeparators(Path());
    StandInStore window;
    SettingsFile file(Path());
    file.LoadSettings(window);
    // Exactly one error for the file. Per-key load handling still runs for every key, and the
    // fixed port default is still applied.
    EXPECT_EQ(window.errors, std::vector<QString>{u"Unable to read "_qs + shown});
    EXPECT_EQ(window.loaded, LoadOrder());
    EXPECT_EQ(window.values.at(K::DbPort), u"3306"_qs);

    // Saving must throw OravineError; if it returns, the next line fails the test.
    try {
        file.SaveSettings(window);
        ADD_FAILURE() << "saved";
    } catch (const OravineError &error) {
        EXPECT_EQ(error.Message(), u"Unable to write to "_qs + shown);
    }
    // The folder is still there, so the failed save removed nothing.
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// Under a US English default locale, times are stored in 12-hour form with AM and read back. Under
// German, a decimal comma is written and read back. Each file round-trips within the locale that
// wrote it.
TEST_F(SettingsFileTest, TwelveHourAndCommaLocalesRoundTrip) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    StandInStore window;
    window.values[K::Duration] = QTime(0, 2);
    window.values[K::RefreshInterval] = QTime(0, 1);
    SettingsFile(Path()).SaveSettings(window);
    EXPECT_EQ(Stored("Settings", "Duration"), u"12:02:00 AM");
    EXPECT_EQ(Stored("Settings", "RefreshInterval"), u"12:01:00 AM");

    StandInStore loaded;
    // The loaded times start at 9 minutes, so a read that silently failed would show.
    loaded.values[K::Duration] = QTime(0, 9);
    loaded.values[K::RefreshInterval] = QTime(0, 9);
    SettingsFile(Path()).LoadSettings(loaded);
    EXPECT_EQ(loaded.values.at(K::Duration), QTime(0, 2));
    EXPECT_EQ(loaded.values.at(K::RefreshInterval), QTime(0, 1));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window.values[K::LastModified] = 44197.5;
    SettingsFile(Path()).SaveSettings(window);
    EXPECT_EQ(Stored("Settings", "LastModified"), u"44197,5");
    SettingsFile(Path()).LoadSettings(loaded);
    EXPECT_EQ(loaded.values.at(K::LastModified), 44197.5);
}

// A load finds keys in a section whose name has another case, with blanks around the value and the
// quotes around a value removed. The save keeps the comment, the unknown section and key, and the
// blank lines. It rewrites known keys in place as name=value with the file's own key spelling.
// Missing keys of an existing section go after that section's last key line, and missing sections
// are appended at the end, starting with [Form].
TEST_F(SettingsFileTest, HandWrittenFileIsEditedInPlace) {
    WriteAll(Path(), "; Oravine settings, edited by hand\r\n"
                     "[Extra]\r\n"
                     "Mine=1\r\n"
                     "\r\n"
                     "[ftp]\r\n"
                     "host = old.example  \r\n"
                     "Comment=keep\r\n"
                     "\r\n"
                     "[Skins]\r\n"
                     "skin name=\"Old\"\r\n");
    StandInStore window;
    SettingsFile(Path()).LoadSettings(window);
    EXPECT_EQ(window.values.at(K::FtpHost), u"old.example"_qs);
    EXPECT_EQ(window.values.at(K::SkinName), u"Old"_qs);

    SettingsFile(Path()).SaveSettings(window);
    const QString saved = QString::fromLatin1(ReadAll(Path()));
    const QString text = WithoutLaterKeys(saved);
    EXPECT_TRUE(text.startsWith(u"; Oravine settings, edited by hand\r\n"
                                "[Extra]\r\n"
                                "Mine=1\r\n"
                                "\r\n"
                                "[ftp]\r\n"
                                "host=old.example\r\n"
                                "Comment=keep\r\n"
                                "Folder=Folder\r\n"
                                "Port=21\r\n"
                                "UserName=user\r\n"
                                "Password=\r\n"
                                "LogFile=playing1_A.log\r\n"
                                "FTPUpload=0\r\n"
                                "Passive=0\r\n"
                                "Encryption=0\r\n"
                                "CertificateSHA256=\r\n"
                                "SafeReplace=0\r\n"
                                "\r\n"
                                "[Skins]\r\n"
                                "skin name=Old\r\n"
                                "Directory=\r\n"
                                "Skin Active=0\r\n"
                                "[Form]\r\n"
                                "Left=0\r\n"_qs))
        << text.toStdString();
    // Mine and Comment plus one line per table key, so no second line is written for host or skin
    // name.
    EXPECT_EQ(saved.count(u'='),
              2 + SettingKeyCount); // the two unknown keys and every key, once each
}

// A UTF-16 LE file is saved back in UTF-16 LE. The new file begins with the old file's bytes, and
// a second load gives the same values.
TEST_F(SettingsFileTest, Utf16LeFileStaysUtf16Le) {
    const QString text = QString::fromUtf8("[FTP]\r\nHost=Ωmega.example\r\nLogFile=♪.log\r\n");
    const QByteArray bytes = Utf16Le(text);
    WriteAll(Path(), bytes);

    StandInStore window;
    SettingsFile(Path()).LoadSettings(window);
    EXPECT_EQ(window.values.at(K::FtpHost), QString::fromUtf8("Ωmega.example"));
    window.values[K::OutputMask] = QString::fromUtf8("%artist – %title ♫");
    SettingsFile(Path()).SaveSettings(window);

    EXPECT_TRUE(ReadAll(Path()).startsWith(bytes));
    StandInStore again;
    SettingsFile(Path()).LoadSettings(again);
    EXPECT_EQ(again.values, window.values);
}

// The FTP and Shoutcast passwords of an older file are plain text, while the database one is read
// through its legacy encoding. Saving writes all three protected, and a reload gives the same
// values.
TEST_F(SettingsFileTest, LegacyPasswordsLoadAndAreWrittenBackProtected) {
    WriteAll(Path(), "[FTP]\r\nPassword=ftp pw\r\n"
                     "[Shoutcast]\r\nPassword=sc:pw\r\n"
                     "[DBConnect]\r\nPassword=ZMO2w5/ DvGw=\r\n"); // "dößül" (with a blank)
    StandInStore window;
    SettingsFile file(Path());
    file.LoadSettings(window);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(window.values.at(K::FtpPassword), u"ftp pw"_qs);
    EXPECT_EQ(window.values.at(K::ShoutcastPassword), u"sc:pw"_qs);
    EXPECT_EQ(window.values.at(K::DbPassword), QString::fromUtf8("dößül"));

    file.SaveSettings(window);
    for (const char *section : {"FTP", "Shoutcast", "DBConnect"})
        EXPECT_TRUE(PasswordVault::IsProtected(Stored(section, "Password"))) << section;
    const QByteArray bytes = ReadAll(Path());
    // Neither plain text remains anywhere in the bytes.
    EXPECT_FALSE(bytes.contains("ftp pw") || bytes.contains("sc:pw"));

    StandInStore again;
    SettingsFile(Path()).LoadSettings(again);
    EXPECT_EQ(again.values, window.values);
}

TEST_F(SettingsFileTest, FailedKeysAreReportedLaterKeysLoadAndStoredTextSurvives) {
    StandInStore original = Edited();
    SettingsFile(Path()).SaveSettings(original);
    const QString ftpStored = Stored("FTP", "Password");
    const QString dbStored = Stored("DBConnect", "Password");
    // Spoil a memo, give the delay a text its field rejects, and make the
    // database password an invalid legacy value.
    {
        IniFile ini = IniFile::Load(Path());
        ini.SetValue(u"HTML Template"_qs, u"Header"_qs, u"EFBBBF41FF42"_qs);
        ini.SetValue(u"Shoutcast"_qs, u"Delay"_qs, u"ten"_qs);
        ini.SetValue(u"DBConnect"_qs, u"Password"_qs, u"/w=="_qs);
        ini.Save(Path());
    }
    // Another user account: another key, so the protected passwords cannot be read.
    UseKeyFolder(u"other-account"_qs);

    StandInStore window;
    SettingsFile file(Path());
    file.LoadSettings(window);
    const QString noMapping = QString::fromUtf16(settingsvalue::NoMappingMessage);
    // Errors arrive in load order, one per failed key, and loading goes on after each one. The
    // order is: the FTP password, the delay's text rejected by SetValue, the Shoutcast password,
    // then the database password and the header, both with the no-mapping message.
    EXPECT_THAT(window.errors,
                ::testing::ElementsAre(
                    u"The password stored as [FTP] Password cannot be unprotected: it was saved "
                    "by another user account or with another key"_qs,
                    u"'ten' is not a valid integer value"_qs,
                    u"The password stored as [Shoutcast] Password cannot be unprotected: it was "
                    "saved by another user account or with another key"_qs,
                    noMapping, noMapping));
    EXPECT_EQ(window.loaded, LoadOrder());
    // Every other key loaded.
    for (const auto &[key, value] : original.values) {
        if (key != K::FtpPassword && key != K::ShoutcastPassword && key != K::DbPassword &&
            key != K::HtmlHeader && key != K::ShoutcastDelay) {
            EXPECT_EQ(window.values.at(key), value) << SettingDisplayName(key).toStdString();
        }
    }
    EXPECT_EQ(window.values.at(K::ShoutcastDelay), u"ten"_qs);
    EXPECT_EQ(window.values.at(K::FtpPassword), QString()); // the field keeps its default

    // The user changes the Shoutcast password only; the other failed keys keep
    // their stored text, the changed one is protected under the new key.
    window.values[K::ShoutcastPassword] = u"new"_qs;
    // For each key that failed to load and was not changed, the save writes back the stored text
    // unchanged. The changed Shoutcast password is protected under the current key.
    file.SaveSettings(window);
    EXPECT_EQ(Stored("FTP", "Password"), ftpStored);
    EXPECT_EQ(Stored("DBConnect", "Password"), u"/w==");
    EXPECT_EQ(Stored("HTML Template", "Header"), u"EFBBBF41FF42");
    EXPECT_EQ(Stored("Shoutcast", "Delay"), u"ten");
    EXPECT_EQ(PasswordVault().Unprotect(Stored("Shoutcast", "Password")), u"new");

    // Back under the first account, the untouched FTP password still reads.
    UseKeyFolder(u"config"_qs);
    StandInStore back;
    SettingsFile(Path()).LoadSettings(back);
    EXPECT_EQ(back.values.at(K::FtpPassword), original.values.at(K::FtpPassword));
    // The database password's stored text is now the failed legacy value written back, not the
    // protected form of the first save.
    EXPECT_NE(dbStored, Stored("DBConnect", "Password"));
}

// When the key file cannot be written, each non-empty password keeps its stored text and is named
// in the returned messages, while everything else is saved. The empty Shoutcast password needs no
// key and is stored empty.
TEST_F(SettingsFileTest, PasswordThatCannotBeProtectedKeepsItsStoredValueAndTheRestIsSaved) {
    WriteAll(Path(), "[FTP]\r\nPassword=old ftp\r\n[DBConnect]\r\nPassword=\r\n");
    // A key folder below a regular file cannot be made, not even by root.
    WriteAll(m_dir.filePath(u"blocker"_qs), "not a folder");
    // blocker is a regular file, so no folder can be created below it.
    UseKeyFolder(u"blocker/config"_qs);
    const QString keyFile =
        QDir::toNativeSeparators(m_dir.filePath(u"blocker/config/oravine/settings.key"_qs));

    StandInStore window = Edited();
    window.values[K::ShoutcastPassword] = QString(); // empty needs no key
    // Passwords that could not be saved are returned as messages, in section order, rather than
    // thrown.
    const QStringList unsaved = SettingsFile(Path()).SaveSettings(window);

    EXPECT_EQ(unsaved,
              (QStringList{u"The password [FTP] Password was not saved and keeps its stored "
                           u"value: Unable to write to "_qs +
                               keyFile,
                           u"The password [DBConnect] Password was not saved and keeps its "
                           u"stored value: Unable to write to "_qs +
                               keyFile}));
    EXPECT_EQ(Stored("FTP", "Password"), u"old ftp"_qs);
    EXPECT_EQ(Stored("DBConnect", "Password"), QString());
    EXPECT_EQ(Stored("Shoutcast", "Password"), QString());
    EXPECT_EQ(Stored("FTP", "Host"), u"ftp.radio.example"_qs);
    EXPECT_EQ(Stored("Skins", "Skin Name"), u"Night"_qs);
    EXPECT_EQ(Stored("Settings", "LogFilePath"), u"C:\\Playout\\playing1_A.log"_qs);
}

TEST_F(SettingsFileTest, WriteFailureNamesTheFullPathAndKeepsTheOldFile) {
    // A settings folder that is a regular file: no account can write there.
    const QString blocker = m_dir.filePath(u"blocker"_qs);
    WriteAll(blocker, "not a folder");
    const QString path = blocker + u"/Settings.ini"_qs;
    try {
        SettingsFile(path).SaveSettings(Edited());
        ADD_FAILURE() << "saved";
    } catch (const OravineError &error) {
        // The message names the full path in native form.
        EXPECT_EQ(error.Message(), u"Unable to write to "_qs + QDir::toNativeSeparators(path));
    }

    // An existing file beside which no temporary file fits (name too long).
    const QString longPath = m_dir.filePath(QString(250, u'S'));
    // A 250-character name can exist, but per the comment above, no temporary file fits beside it,
    // so the save fails.
    WriteAll(longPath, "[Form]\r\nLeft=7\r\n");
    StandInStore window;
    SettingsFile file(longPath);
    file.LoadSettings(window);
    EXPECT_EQ(window.values.at(K::FormLeft), 7);
    EXPECT_THROW(file.SaveSettings(Edited()), OravineError);
    // The old file keeps its exact bytes.
    EXPECT_EQ(ReadAll(longPath), QByteArray("[Form]\r\nLeft=7\r\n"));
}

} // namespace

namespace {

// A running copy's re-read (SIGHUP): the file's edited keys win, the rest
// keeps what the copy holds.
class SettingsReloadTest : public SettingsFileTest {
protected:
    // The file as a copy started from it: loaded, then the copy moves on.
    void StartFrom(const QByteArray &ini) {
        WriteAll(Path(), ini);
        // The file is loaded once through m_file, so the text of this load is what a later reload
        // compares against.
        m_file.LoadSettings(m_window);
        ASSERT_TRUE(m_window.errors.empty());
        // What the running copy changed on its own: a newer log was published.
        m_window.values[K::LastModified] = 46100.5;
        // The load's records are cleared, so each case sees only what the reload does.
        m_window.set.clear();
        m_window.loaded.clear();
    }

    StandInStore m_window;
    // Initializing from Path() needs m_dir, which belongs to the base class and is therefore
    // constructed first.
    SettingsFile m_file{Path()};
};

// [Station] Name matches no table key, so changing it must take nothing.
const QByteArray StartFile = "[FTP]\r\nHost=old.example\r\nPort=21\r\n"
                             "[Settings]\r\nLastModified=46000\r\nRefreshInterval=00:02:30\r\n"
                             "[Station]\r\nName=ours\r\n";

// A reload sets only the keys whose text differs from the last loaded text. That includes a newly
// added key and a key whose spelling alone changed (Port=021). A changed unknown key takes
// nothing. LastModified keeps the running value 46100.5 unless the file's own LastModified text
// changed, as in the fifth case, where it becomes 0.
TEST_F(SettingsReloadTest, OnlyTheKeysEditedInTheFileAreTaken) {
    struct Case {
        const char *name;
        QByteArray edited;
        std::vector<SettingKey> taken;
        QString host;
        double lastModified;
    };
    const Case cases[] = {
        {"nothing edited", StartFile, {}, u"old.example"_qs, 46100.5},
        {"a key changed",
         QByteArray(StartFile).replace("Host=old.example", "Host=new.example"),
         {K::FtpHost},
         u"new.example"_qs,
         46100.5},
        {"an unknown key changed",
         QByteArray(StartFile).replace("Name=ours", "Name=theirs"),
         {},
         u"old.example"_qs,
         46100.5},
        {"a key added",
         QByteArray(StartFile).replace("Port=21", "Port=21\r\nFolder=web"),
         {K::FtpFolder},
         u"old.example"_qs,
         46100.5},
        {"the running copy's own key edited too",
         QByteArray(StartFile)
             .replace("Host=old.example", "Host=new.example")
             .replace("LastModified=46000", "LastModified=0"),
         {K::FtpHost, K::LastModified},
         u"new.example"_qs,
         0.0},
        {"only the spelling of a value changed",
         QByteArray(StartFile).replace("Port=21", "Port=021"),
         {K::FtpPort},
         u"old.example"_qs,
         46100.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and a fresh load for each case, so one case's reload does not shape the
        // next.
        m_window = StandInStore();
        StartFrom(StartFile);
        WriteAll(Path(), c.edited);
        EXPECT_EQ(m_file.ReloadSettings(m_window),
                  QList<SettingKey>(c.taken.begin(), c.taken.end()));
        EXPECT_EQ(m_window.values.at(K::FtpHost), c.host);
        EXPECT_EQ(m_window.values.at(K::LastModified).toDouble(), c.lastModified);
        // Each key taken runs its load handling, as at start.
        EXPECT_EQ(m_window.loaded, c.taken);
        EXPECT_TRUE(m_window.errors.empty());
    }
}

// A removed key is reported as edited and runs its load handling, but its value is left as it was.
TEST_F(SettingsReloadTest, AKeyTakenOutOfTheFileCountsAsEdited) {
    StartFrom(StartFile);
    WriteAll(Path(), QByteArray(StartFile).replace("RefreshInterval=00:02:30\r\n", ""));
    EXPECT_EQ(m_file.ReloadSettings(m_window), QList<SettingKey>{K::RefreshInterval});
    // A key that is gone leaves the value as it is, as loading does.
    EXPECT_EQ(m_window.values.at(K::RefreshInterval), QTime(0, 2, 30));
    EXPECT_EQ(m_window.loaded, std::vector<SettingKey>{K::RefreshInterval});
    EXPECT_EQ(m_window.values.at(K::LastModified).toDouble(), 46100.5);
}

// After the save, the file holds what the copy holds, so an immediate reload finds nothing edited
// and keeps the typed host and the running LastModified.
TEST_F(SettingsReloadTest, AfterASaveTheSavedTextIsWhatEditsAreMeasuredBy) {
    StartFrom(StartFile);
    m_window.values[K::FtpHost] = u"typed.example"_qs;
    m_file.SaveSettings(m_window);
    EXPECT_EQ(m_file.ReloadSettings(m_window), QList<SettingKey>{});
    EXPECT_EQ(m_window.values.at(K::FtpHost), u"typed.example"_qs);
    EXPECT_EQ(m_window.values.at(K::LastModified).toDouble(), 46100.5);
}

// A missing file or a folder in its place gives one error per reload and takes nothing.
TEST_F(SettingsReloadTest, AFileThatIsGoneOrUnreadableChangesNothing) {
    StartFrom(StartFile);
    ASSERT_TRUE(QFile::remove(Path()));
    EXPECT_EQ(m_file.ReloadSettings(m_window), QList<SettingKey>{});
    EXPECT_EQ(m_window.errors, std::vector<QString>{u"Unable to read "_qs + Path()});
    EXPECT_EQ(m_window.values.at(K::FtpHost), u"old.example"_qs);

    // A folder where the file was cannot be read either.
    m_window.errors.clear();
    ASSERT_TRUE(QDir().mkdir(Path()));
    EXPECT_EQ(m_file.ReloadSettings(m_window), QList<SettingKey>{});
    EXPECT_EQ(m_window.errors.size(), 1u);
    EXPECT_EQ(m_window.values.at(K::FtpHost), u"old.example"_qs);
    // Nothing at all is set by a failed reload.
    EXPECT_TRUE(m_window.set.empty());
}

} // namespace
