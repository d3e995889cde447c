#pragma once

#include <QLatin1String>
#include <QVariant>
#include <array>
#include <optional>

// The keys of Settings.ini, in the order in which they are loaded. A new key
// goes at the end (so it is loaded after, and saved after, the existing ones)
// with its row in the table in SettingsKeys.cpp.
enum class SettingKey {
    FormLeft,
    FormTop,
    FormWidth,
    FormHeight,
    FtpHost,
    FtpFolder,
    FtpPort,
    FtpUserName,
    FtpPassword,
    FtpLogFile,
    FtpUpload,
    ShoutcastActive,
    ShoutcastUrl,
    ShoutcastPort,
    ShoutcastDelay,
    ShoutcastSid,
    ShoutcastV2,
    ShoutcastPassword,
    Format,
    Duration,
    OnlyCurrentPlayingSong,
    LastModified,
    RefreshInterval,
    OutputMask,
    LogFilePath,
    DbAutoSave,
    DbServer,
    DbDataBase,
    DbUser,
    DbPassword,
    DbPort,
    ReplaceList,
    HtmlHeader,
    HtmlPlayedBody,
    HtmlCurrentBody,
    HtmlUpcomingBody,
    HtmlBottom,
    SkinDirectory,
    SkinName,
    SkinActive,
    WatchLog,
    FtpPassive,
    FtpEncryption,
    FtpCertificateSha256,
    FtpSafeReplace,
    ShoutcastServerType,
    ShoutcastMount,
    ShoutcastUser,
    ShoutcastHttps,
    ShoutcastCertificateSha256,
    ShoutcastResendMinutes,
    DbOneRowPerAiring,
    CodePage,
    FtpKeyFile,
    HtmlEscape,
    WebHookActive,
    WebHookUrl,
    WebHookMethod,
    WebHookContentType,
    WebHookBody,
    WebHookHeader,
    WebHookDelay,
    WebHookCertificateSha256,
    Count // not a key: the number of keys
};

inline constexpr int SettingKeyCount = static_cast<int>(SettingKey::Count);

// How a key is stored, and the QVariant type the store holds for it:
//   Integer  -> int (Format: item index, -1 for no selection)
//   DbPort   -> QString, the port field's text (stored as an Integer; the file side
//               does the number conversion both ways, 3306 when not a number)
//   Boolean  -> bool
//   Time     -> QTime (time of day the picker holds)
//   Float    -> double (LastModified: day count, see core/LocalTime.h)
//   Text     -> QString
//   Memo     -> QString, the memo's whole text; line breaks come back as CR LF
//   Password -> QString, the password in the clear (only ever in memory)
enum class SettingType { Integer, DbPort, Boolean, Time, Float, Text, Memo, Password };

struct SettingInfo {
    SettingKey key;
    QLatin1String section;
    QLatin1String name;
    SettingType type;
    // Keys with a fixed default get it when missing or unreadable; the others
    // keep the value they hold (at start-up, the design value).
    bool hasFixedDefault;
    // The design value, as plain text: a number, "1"/"0", a time "hh:mm:ss",
    // or the text itself (memos with CR LF). Null: none (the window's place and
    // size, which the system chooses).
    const char16_t *design;
    // For a key whose design value a new Settings.ini gets, but which an
    // existing file that lacks it (written before the key came) must go on
    // reading as it always did: that older value, the key's fixed default for
    // a file that exists. Null for every other key.
    const char16_t *olderFiles = nullptr;
};

// The table in load order; indexable by static_cast<int>(SettingKey).
const std::array<SettingInfo, SettingKeyCount> &SettingTable();

// The keys in the order in which they are saved (load order, but the Shoutcast
// section is written ActiveShoutcast, URL, Port, Delay, Password, SID, SCv2).
const std::array<SettingKey, SettingKeyCount> &SaveOrder();

const SettingInfo &InfoOf(SettingKey key);

// The design value of a key (in the QVariant type above); an invalid QVariant
// for a key without one.
QVariant DesignValue(SettingKey key);

// The fixed default of a key, or nothing: its design value, or for a key
// with a value for older files, that value when the settings file exists and
// nothing when it does not (a new file keeps the design value).
std::optional<QVariant> FixedDefault(SettingKey key, bool fileExists = true);

// "[Section] Key", for messages that must name a key.
QString SettingDisplayName(SettingKey key);
