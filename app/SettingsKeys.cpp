/*
 * Holds the one table that describes every Settings.ini key: its section, its name, its storage
 * type and whether it has a fixed default. The save order, per-key lookups, fixed defaults and
 * display names are all derived from that table. The table is checked at compile time to list the
 * keys in SettingKey order, so a key's enum value is its row index, and InfoOf relies on this.
 * SaveOrder builds its array once, on first call, from load order with the Shoutcast block
 * rearranged.
 */
#include "SettingsKeys.h"

#include <QString>

namespace {

using T = SettingType;
using K = SettingKey;

// Wraps a literal as QLatin1String to keep table rows short; being constexpr lets the whole table
// be a compile-time constant.
constexpr QLatin1String S(const char *text) {
    return QLatin1String(text);
}

// Rows must follow SettingKey order exactly, or the static_assert below stops the build. The
// hasFixedDefault column marks the same keys that FixedDefault returns a value for: ShoutcastV2
// and the six DBConnect keys.
constexpr std::array<SettingInfo, SettingKeyCount> Table = {{
    {K::FormLeft, S("Form"), S("Left"), T::Integer, false},
    {K::FormTop, S("Form"), S("Top"), T::Integer, false},
    {K::FormWidth, S("Form"), S("Width"), T::Integer, false},
    {K::FormHeight, S("Form"), S("Height"), T::Integer, false},
    {K::FtpHost, S("FTP"), S("Host"), T::Text, false},
    {K::FtpFolder, S("FTP"), S("Folder"), T::Text, false},
    {K::FtpPort, S("FTP"), S("Port"), T::Text, false},
    {K::FtpUserName, S("FTP"), S("UserName"), T::Text, false},
    {K::FtpPassword, S("FTP"), S("Password"), T::Password, false},
    {K::FtpLogFile, S("FTP"), S("LogFile"), T::Text, false},
    {K::FtpUpload, S("FTP"), S("FTPUpload"), T::Boolean, false},
    {K::ShoutcastActive, S("Shoutcast"), S("ActiveShoutcast"), T::Boolean, false},
    {K::ShoutcastUrl, S("Shoutcast"), S("URL"), T::Text, false},
    {K::ShoutcastPort, S("Shoutcast"), S("Port"), T::Text, false},
    {K::ShoutcastDelay, S("Shoutcast"), S("Delay"), T::Text, false},
    {K::ShoutcastSid, S("Shoutcast"), S("SID"), T::Text, false},
    {K::ShoutcastV2, S("Shoutcast"), S("SCv2"), T::Boolean, true},
    {K::ShoutcastPassword, S("Shoutcast"), S("Password"), T::Password, false},
    {K::Format, S("Settings"), S("Format"), T::Integer, false},
    {K::Duration, S("Settings"), S("Duration"), T::Time, false},
    {K::OnlyCurrentPlayingSong, S("Settings"), S("OnlyCurrentPlayingSong"), T::Boolean, false},
    {K::LastModified, S("Settings"), S("LastModified"), T::Float, false},
    {K::RefreshInterval, S("Settings"), S("RefreshInterval"), T::Time, false},
    {K::OutputMask, S("Settings"), S("OutputMask"), T::Text, false},
    {K::LogFilePath, S("Settings"), S("LogFilePath"), T::Text, false},
    {K::DbAutoSave, S("DBConnect"), S("AutoSaveToDataBase"), T::Boolean, true},
    {K::DbServer, S("DBConnect"), S("Server"), T::Text, true},
    {K::DbDataBase, S("DBConnect"), S("DataBase"), T::Text, true},
    {K::DbUser, S("DBConnect"), S("User"), T::Text, true},
    {K::DbPassword, S("DBConnect"), S("Password"), T::Password, true},
    {K::DbPort, S("DBConnect"), S("Port"), T::DbPort, true},
    {K::ReplaceList, S("Settings"), S("ReplaceList"), T::Memo, false},
    {K::HtmlHeader, S("HTML Template"), S("Header"), T::Memo, false},
    {K::HtmlPlayedBody, S("HTML Template"), S("PlayedBody"), T::Memo, false},
    {K::HtmlCurrentBody, S("HTML Template"), S("CurrentBody"), T::Memo, false},
    {K::HtmlUpcomingBody, S("HTML Template"), S("UpcomingBody"), T::Memo, false},
    {K::HtmlBottom, S("HTML Template"), S("Bottom"), T::Memo, false},
    {K::SkinDirectory, S("Skins"), S("Directory"), T::Text, false},
    {K::SkinName, S("Skins"), S("Skin Name"), T::Text, false},
    {K::SkinActive, S("Skins"), S("Skin Active"), T::Boolean, false},
}};

// Compares each row's key with its position; for example, row 16 must hold ShoutcastV2, whose enum
// value is 16.
constexpr bool TableFollowsEnum() {
    for (int i = 0; i < SettingKeyCount; ++i)
        if (static_cast<int>(Table[i].key) != i)
            return false;
    return true;
}
static_assert(TableFollowsEnum(), "the table must list the keys in SettingKey order");

// Starts from the identity order 0 to 39, then overwrites the seven slots beginning at
// ShoutcastActive (index 11). Slots 11 to 17 become Active, URL, Port, Delay, Password, SID and
// SCv2, so Password moves from 17 to 15 and SID and SCv2 shift to 16 and 17. The same seven keys
// are written back, so no key is lost or duplicated.
std::array<SettingKey, SettingKeyCount> MakeSaveOrder() {
    std::array<SettingKey, SettingKeyCount> order{};
    for (int i = 0; i < SettingKeyCount; ++i)
        order[i] = static_cast<SettingKey>(i);
    // Shoutcast is saved ActiveShoutcast, URL, Port, Delay, Password, SID, SCv2.
    const SettingKey shoutcast[] = {K::ShoutcastActive, K::ShoutcastUrl,      K::ShoutcastPort,
                                    K::ShoutcastDelay,  K::ShoutcastPassword, K::ShoutcastSid,
                                    K::ShoutcastV2};
    int at = static_cast<int>(K::ShoutcastActive);
    for (SettingKey key : shoutcast)
        order[at++] = key;
    return order;
}

} // namespace

const std::array<SettingInfo, SettingKeyCount> &SettingTable() {
    return Table;
}

const std::array<SettingKey, SettingKeyCount> &SaveOrder() {
    // A function-local static, so the order is built on the first call and reused afterwards.
    static const std::array<SettingKey, SettingKeyCount> order = MakeSaveOrder();
    return order;
}

// Indexes the table directly by enum value, which is valid only because the table follows enum
// order.
const SettingInfo &InfoOf(SettingKey key) {
    return Table[static_cast<int>(key)];
}

// Values come in the QVariant type the window exchanges for each key: bool for the two Booleans,
// an empty QString for the text and password fields, and "3306" as text because DbPort is
// exchanged as the port field's text. Every other key gets nothing, which leaves its control as it
// is.
std::optional<QVariant> FixedDefault(SettingKey key) {
    switch (key) {
    case K::ShoutcastV2:
    case K::DbAutoSave:
        return QVariant(false);
    case K::DbServer:
    case K::DbDataBase:
    case K::DbUser:
    case K::DbPassword:
        return QVariant(QString());
    case K::DbPort:
        return QVariant(QStringLiteral("3306"));
    default:
        return std::nullopt;
    }
}

// For example, FtpHost gives "[FTP] Host" and SkinName gives "[Skins] Skin Name".
QString SettingDisplayName(SettingKey key) {
    const SettingInfo &info = InfoOf(key);
    return QLatin1Char('[') + info.section + QLatin1String("] ") + info.name;
}
