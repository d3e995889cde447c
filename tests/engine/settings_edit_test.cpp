// The settings as a shell names and types them: exact key names with a
// suggestion for a slip, values the window's controls would hold, refusals
// that say what is allowed, and the README's table of every key.
#include "QtPrinters.h"
#include "SettingsEdit.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QTime>

namespace {

using K = SettingKey;

// FindSettingKey matches section/name exactly as written in the file: case counts, and a prefix
// such as FTP/User is not a key. ClosestSettingName then offers the nearest table name for a slip,
// including one that differs only in case or a blank, and an empty string when nothing is near
// enough.
TEST(SettingsEdit, KeysAreFoundAsSpeltInTheFileAndSlipsGetTheNearestName) {
    EXPECT_EQ(FindSettingKey(u"FTP/UserName"_qs), K::FtpUserName);
    EXPECT_EQ(FindSettingKey(u"Skins/Skin Name"_qs), K::SkinName);
    EXPECT_EQ(FindSettingKey(u"HTML Template/Header"_qs), K::HtmlHeader);
    // Same spelling, another case: not the key (the file is matched as written).
    EXPECT_EQ(FindSettingKey(u"ftp/username"_qs), std::nullopt);
    EXPECT_EQ(FindSettingKey(u"FTP/User"_qs), std::nullopt);

    struct Case {
        const char *typed;
        const char *nearest; // empty: nothing near enough
    };
    const Case cases[] = {
        {"FTP/User", "FTP/UserName"}, // the key the README once named
        {"ftp/host", "FTP/Host"},
        {"Shoutcast/Pasword", "Shoutcast/Password"},
        {"DBConnect/Sever", "DBConnect/Server"},
        {"Settings/Codepage", "Settings/CodePage"},
        {"Skins/SkinName", "Skins/Skin Name"},
        {"Weather/Forecast for tomorrow", ""},
    };
    // An empty expectation means ClosestSettingName returns an empty QString.
    for (const Case &c : cases)
        EXPECT_EQ(ClosestSettingName(QString::fromUtf8(c.typed)), QString::fromUtf8(c.nearest))
            << c.typed;
}

// Each text becomes the value and the type that key's control holds. Ports stay strings with
// leading zeros dropped (021 gives "21"). Switches become bools from words like off or Yes. Choice
// lists become ints, with html as 1 and json as 2. The method and code page names take their
// canonical case. Times become a QTime from mm:ss or hh:mm:ss. A lone LF in memo text becomes CR
// LF.
TEST(SettingsEdit, ValuesAreTakenAsTheWindowsControlsHoldThem) {
    struct Case {
        K key;
        const char *text;
        QVariant value;
    };
    const Case cases[] = {
        {K::FtpPort, "2121", QVariant(u"2121"_qs)},
        {K::FtpPort, "021", QVariant(u"21"_qs)},
        {K::ShoutcastPort, "65535", QVariant(u"65535"_qs)},
        {K::DbPort, "3307", QVariant(u"3307"_qs)},
        {K::ShoutcastDelay, "0", QVariant(u"0"_qs)},
        {K::FtpUpload, "1", QVariant(true)},
        {K::FtpUpload, "off", QVariant(false)},
        {K::DbAutoSave, "Yes", QVariant(true)},
        {K::Format, "html", QVariant(1)},
        {K::Format, "0", QVariant(0)},
        {K::Format, "json", QVariant(2)},
        {K::WebHookMethod, "post", QVariant(u"POST"_qs)},
        {K::WebHookDelay, "3600", QVariant(3600)},
        {K::WebHookBody, "{\"t\": \"%title\"}\n", QVariant(u"{\"t\": \"%title\"}\r\n"_qs)},
        {K::FtpEncryption, "ftps", QVariant(1)},
        {K::ShoutcastServerType, "icecast", QVariant(1)},
        {K::ShoutcastResendMinutes, "35791", QVariant(35791)},
        {K::Duration, "3:30", QVariant(QTime(0, 3, 30))},
        {K::RefreshInterval, "00:00:15", QVariant(QTime(0, 0, 15))},
        {K::RefreshInterval, "00:00", QVariant(QTime(0, 0, 0))},
        {K::CodePage, "utf-8", QVariant(u"UTF-8"_qs)},
        {K::CodePage, "windows-1251", QVariant(u"windows-1251"_qs)},
        {K::FormLeft, "-8", QVariant(-8)},
        {K::LastModified, "46000.5", QVariant(46000.5)},
        {K::FtpHost, "ftp.radio.test", QVariant(u"ftp.radio.test"_qs)},
        {K::ShoutcastSid, "", QVariant(QString())},
        {K::ReplaceList, "a||b\nc||d", QVariant(u"a||b\r\nc||d"_qs)},
        {K::FtpCertificateSha256, "", QVariant(QString())},
    };
    // The text is parsed once per case. On failure, value stays empty and refusal says why, which
    // the assertion prints.
    for (const Case &c : cases) {
        const SettingInput input = ParseSettingText(c.key, QString::fromUtf8(c.text));
        ASSERT_TRUE(input.value.has_value()) << SettingPathName(c.key).toStdString() << " "
                                             << c.text << ": " << input.refusal.toStdString();
        EXPECT_EQ(*input.value, c.value) << SettingPathName(c.key).toStdString() << " " << c.text;
        // The type is checked apart from the value, so a port parsed to a number instead of a
        // string fails here.
        EXPECT_EQ(input.value->typeId(), c.value.typeId()) << c.text;
    }
}

// A refused text leaves value empty, and refusal holds one sentence per kind of key that states
// the allowed forms. For example, a port refuses both 70000 and 0 with the 1 to 65535 range. The
// passwords and the web hook header are refused and point to --set-password, which reads from
// standard input.
TEST(SettingsEdit, ARefusedValueSaysWhatIsAllowed) {
    struct Case {
        K key;
        const char *text;
        const char *allowed;
    };
    const Case cases[] = {
        {K::FtpPort, "70000", "a port number from 1 to 65535"},
        {K::FtpPort, "0", "a port number from 1 to 65535"},
        {K::DbPort, "33o6", "a port number from 1 to 65535"},
        {K::ShoutcastPort, "-80", "a port number from 1 to 65535"},
        {K::ShoutcastDelay, "2.5", "a whole number of seconds from 0 to 2147483"},
        {K::ShoutcastDelay, "2147484", "a whole number of seconds from 0 to 2147483"},
        {K::Duration, "1:00:00", "minutes and seconds, mm:ss from 00:00 to 59:59"},
        {K::Duration, "2:60", "minutes and seconds, mm:ss from 00:00 to 59:59"},
        {K::RefreshInterval, "soon", "minutes and seconds, mm:ss from 00:00 to 59:59"},
        {K::FtpUpload, "maybe", "1 or 0 (also true/false, yes/no, on/off)"},
        {K::Format, "pdf", "0 (text) or 1 (html) or 2 (json)"},
        {K::Format, "3", "0 (text) or 1 (html) or 2 (json)"},
        {K::WebHookMethod, "PUT", "GET or POST"},
        {K::WebHookDelay, "3601", "a whole number of seconds from 0 to 3600"},
        {K::WebHookDelay, "-1", "a whole number of seconds from 0 to 3600"},
        {K::WebHookCertificateSha256, "AB:CD",
         "empty, or a SHA-256 fingerprint: 64 hexadecimal digits, colons allowed"},
        {K::FtpEncryption, "scp", "0 (none) or 1 (ftps) or 2 (sftp)"},
        {K::ShoutcastResendMinutes, "35792", "a whole number of minutes from 0 (off) to 35791"},
        {K::FtpHost, "two\nlines", "one line of text"},
        {K::FtpCertificateSha256, "AB:CD",
         "empty, or a SHA-256 fingerprint: 64 hexadecimal "
         "digits, colons allowed"},
        {K::FtpPassword, "secret",
         "set only with --set-password ftp, which reads it from standard input"},
        {K::DbPassword, "secret",
         "set only with --set-password database, which reads it from standard input"},
        {K::WebHookHeader, "Authorization: x",
         "set only with --set-password webhook, which reads it from standard input"},
    };
    for (const Case &c : cases) {
        const SettingInput input = ParseSettingText(c.key, QString::fromUtf8(c.text));
        EXPECT_FALSE(input.value.has_value()) << c.text;
        EXPECT_EQ(input.refusal, QString::fromUtf8(c.allowed)) << c.text;
    }
    // The code page refusal lists every accepted name, so only its start and one member are
    // checked rather than the whole list.
    const SettingInput page = ParseSettingText(K::CodePage, u"klingon"_qs);
    EXPECT_FALSE(page.value.has_value());
    EXPECT_TRUE(page.refusal.startsWith(u"one of windows-1252, "_qs)) << page.refusal.toStdString();
    EXPECT_TRUE(page.refusal.contains(u"UTF-8"_qs)) << page.refusal.toStdString();
}

// What --get prints, --set takes back as the same value: for every key.
TEST(SettingsEdit, EveryDefaultReadsBackAsItself) {
    // For each table key, the default is printed as text and parsed back. The parse must succeed
    // and give DesignValue, and the key must have a non-empty meaning.
    for (const SettingInfo &info : SettingTable()) {
        // Keys without a design value are skipped. Passwords are skipped too, because their text
        // is never printed (see the two checks after the loop).
        if (!info.design || info.type == SettingType::Password)
            continue;
        const QString text = SettingDefaultText(info.key);
        const SettingInput input = ParseSettingText(info.key, text);
        ASSERT_TRUE(input.value.has_value())
            << SettingPathName(info.key).toStdString() << "=" << text.toStdString() << ": "
            << input.refusal.toStdString();
        EXPECT_EQ(*input.value, DesignValue(info.key)) << SettingPathName(info.key).toStdString();
        EXPECT_FALSE(SettingMeaning(info.key).isEmpty()) << SettingPathName(info.key).toStdString();
    }
    // A password shows only as (set) or (empty), never as its text.
    EXPECT_EQ(SettingText(K::FtpPassword, u"hunter2"_qs), u"(set)"_qs);
    EXPECT_EQ(SettingText(K::FtpPassword, QString()), u"(empty)"_qs);
}

// The README documents every key; its table is this one, word for word.
TEST(SettingsEdit, TheReadmeTableIsTheKeyTable) {
    // ORAVINE_SOURCE_DIR must expand to a string literal, since it is joined to the path by
    // adjacent-literal concatenation; the test reads the README of the source tree it was built
    // from.
    const QString readme = ReadText(QStringLiteral(ORAVINE_SOURCE_DIR "/README.md"));
    const QString table = SettingsMarkdownTable();
    // One line per key plus two: the header and the separator row of a markdown table.
    EXPECT_EQ(table.count(u'\n'), SettingKeyCount + 2);
    EXPECT_TRUE(table.contains(u"| `FTP/UserName` | `user` |"_qs)) << table.toStdString();
    // The README must contain the generated table verbatim, so a key added to the table without a
    // README update fails here.
    EXPECT_TRUE(readme.contains(table))
        << "README.md must hold this table (between its settings markers):\n"
        << table.toStdString();
}

} // namespace
