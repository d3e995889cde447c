#pragma once

#include <QLatin1String>
#include <QVariant>
#include <array>
#include <optional>

// The 40 keys of Settings.ini, in the order in which they are loaded.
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
};

inline constexpr int SettingKeyCount = 40;

// How a key is stored, and the QVariant type the window exchanges for it:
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
    // leave the control as it is.
    bool hasFixedDefault;
};

// The table in load order; indexable by static_cast<int>(SettingKey).
const std::array<SettingInfo, SettingKeyCount> &SettingTable();

// The keys in the order in which they are saved (load order, but the Shoutcast
// section is written ActiveShoutcast, URL, Port, Delay, Password, SID, SCv2).
const std::array<SettingKey, SettingKeyCount> &SaveOrder();

const SettingInfo &InfoOf(SettingKey key);

// The fixed default of a key (in the QVariant type above), or nothing.
std::optional<QVariant> FixedDefault(SettingKey key);

// "[Section] Key", for messages that must name a key.
QString SettingDisplayName(SettingKey key);
