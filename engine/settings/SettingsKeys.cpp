#include "SettingsKeys.h"

#include <QString>
#include <QTime>

namespace {

using T = SettingType;
using K = SettingKey;

constexpr QLatin1String S(const char *text) {
    return QLatin1String(text);
}

constexpr std::array<SettingInfo, SettingKeyCount> Table = {{
    {K::FormLeft, S("Form"), S("Left"), T::Integer, false, nullptr},
    {K::FormTop, S("Form"), S("Top"), T::Integer, false, nullptr},
    {K::FormWidth, S("Form"), S("Width"), T::Integer, false, nullptr},
    {K::FormHeight, S("Form"), S("Height"), T::Integer, false, nullptr},
    {K::FtpHost, S("FTP"), S("Host"), T::Text, false, u"ftp.example.com"},
    {K::FtpFolder, S("FTP"), S("Folder"), T::Text, false, u"Folder"},
    {K::FtpPort, S("FTP"), S("Port"), T::Text, false, u"21"},
    {K::FtpUserName, S("FTP"), S("UserName"), T::Text, false, u"user"},
    {K::FtpPassword, S("FTP"), S("Password"), T::Password, false, u""},
    {K::FtpLogFile, S("FTP"), S("LogFile"), T::Text, false, u"playing1_A.log"},
    {K::FtpUpload, S("FTP"), S("FTPUpload"), T::Boolean, false, u"0"},
    {K::ShoutcastActive, S("Shoutcast"), S("ActiveShoutcast"), T::Boolean, false, u"0"},
    {K::ShoutcastUrl, S("Shoutcast"), S("URL"), T::Text, false, u"Host Name"},
    {K::ShoutcastPort, S("Shoutcast"), S("Port"), T::Text, false, u"80"},
    {K::ShoutcastDelay, S("Shoutcast"), S("Delay"), T::Text, false, u"10"},
    {K::ShoutcastSid, S("Shoutcast"), S("SID"), T::Text, false, u""},
    {K::ShoutcastV2, S("Shoutcast"), S("SCv2"), T::Boolean, true, u"0"},
    {K::ShoutcastPassword, S("Shoutcast"), S("Password"), T::Password, false, u""},
    {K::Format, S("Settings"), S("Format"), T::Integer, false, u"0"},
    {K::Duration, S("Settings"), S("Duration"), T::Time, false, u"00:02:00"},
    {K::OnlyCurrentPlayingSong, S("Settings"), S("OnlyCurrentPlayingSong"), T::Boolean, false,
     u"0"},
    {K::LastModified, S("Settings"), S("LastModified"), T::Float, false, u"0"},
    {K::RefreshInterval, S("Settings"), S("RefreshInterval"), T::Time, false, u"00:01:00"},
    {K::OutputMask, S("Settings"), S("OutputMask"), T::Text, false,
     u"%artist - %title - %duration"},
    {K::LogFilePath, S("Settings"), S("LogFilePath"), T::Text, false, u"playing1_A.log"},
    {K::DbAutoSave, S("DBConnect"), S("AutoSaveToDataBase"), T::Boolean, true, u"0"},
    {K::DbServer, S("DBConnect"), S("Server"), T::Text, true, u""},
    {K::DbDataBase, S("DBConnect"), S("DataBase"), T::Text, true, u""},
    {K::DbUser, S("DBConnect"), S("User"), T::Text, true, u""},
    {K::DbPassword, S("DBConnect"), S("Password"), T::Password, true, u""},
    {K::DbPort, S("DBConnect"), S("Port"), T::DbPort, true, u"3306"},
    {K::ReplaceList, S("Settings"), S("ReplaceList"), T::Memo, false, u"\u00e9||e\r\n"},
    {K::HtmlHeader, S("HTML Template"), S("Header"), T::Memo, false,
     u"<head><title>Oravine List</title></head><body>\r\n"
     u"<table cellpadding='4' cellspacing='0'>\r\n"},
    {K::HtmlPlayedBody, S("HTML Template"), S("PlayedBody"), T::Memo, false,
     u"<tr><td>%artist </td><td> %title </td><td> %duration</td>\r\n"},
    {K::HtmlCurrentBody, S("HTML Template"), S("CurrentBody"), T::Memo, false,
     u"<tr><td><b>%artist </td><td><b> %title </td><td><b>%duration</td>\r\n"},
    {K::HtmlUpcomingBody, S("HTML Template"), S("UpcomingBody"), T::Memo, false,
     u"<tr><td>%artist </td><td> %title </td><td> %duration</td>\r\n"},
    {K::HtmlBottom, S("HTML Template"), S("Bottom"), T::Memo, false, u"</table>\r\n</body>\r\n"},
    {K::SkinDirectory, S("Skins"), S("Directory"), T::Text, false, u""},
    {K::SkinName, S("Skins"), S("Skin Name"), T::Text, false, u"BlueIce"},
    {K::SkinActive, S("Skins"), S("Skin Active"), T::Boolean, false, u"0"},
    // Publish as soon as the playout log has been written, not only on the next tick.
    {K::WatchLog, S("Settings"), S("WatchLog"), T::Boolean, false, u"1"},
    // How the upload talks to the FTP server; the defaults are plain active FTP
    // with the old file deleted first, as before these keys existed.
    {K::FtpPassive, S("FTP"), S("Passive"), T::Boolean, false, u"0"},
    {K::FtpEncryption, S("FTP"), S("Encryption"), T::Integer, false, u"0"},
    {K::FtpCertificateSha256, S("FTP"), S("CertificateSHA256"), T::Text, false, u""},
    {K::FtpSafeReplace, S("FTP"), S("SafeReplace"), T::Boolean, false, u"0"},
    // The title update's server kind and transport; the defaults send the
    // Shoutcast requests of before.
    {K::ShoutcastServerType, S("Shoutcast"), S("ServerType"), T::Integer, false, u"0"},
    {K::ShoutcastMount, S("Shoutcast"), S("Mount"), T::Text, false, u"/stream"},
    {K::ShoutcastUser, S("Shoutcast"), S("User"), T::Text, false, u"source"},
    {K::ShoutcastHttps, S("Shoutcast"), S("HTTPS"), T::Boolean, false, u"0"},
    {K::ShoutcastCertificateSha256, S("Shoutcast"), S("CertificateSHA256"), T::Text, false, u""},
    {K::ShoutcastResendMinutes, S("Shoutcast"), S("ResendMinutes"), T::Integer, false, u"0"},
    // One row for a song that stays on air across several log changes.
    {K::DbOneRowPerAiring, S("DBConnect"), S("OneRowPerAiring"), T::Boolean, true, u"0"},
    // The stored name as it is: one this version does not know survives a save.
    {K::CodePage, S("Settings"), S("CodePage"), T::Text, true, u"windows-1252"},
    // SFTP: an OpenSSH private key to log in with instead of the password.
    {K::FtpKeyFile, S("FTP"), S("KeyFile"), T::Text, false, u""},
    // Artist and title made safe for the HTML page. A new file escapes; a file
    // from before the key publishes byte for byte as it did until it opts in.
    {K::HtmlEscape, S("HTML Template"), S("EscapeHtml"), T::Boolean, true, u"1", u"0"},
    // The web hook: off until a station sets it up. The header may carry a
    // token, so it is kept as protected as a password.
    {K::WebHookActive, S("WebHook"), S("Active"), T::Boolean, false, u"0"},
    {K::WebHookUrl, S("WebHook"), S("URL"), T::Text, false, u""},
    {K::WebHookMethod, S("WebHook"), S("Method"), T::Text, false, u"GET"},
    {K::WebHookContentType, S("WebHook"), S("ContentType"), T::Text, false, u"application/json"},
    {K::WebHookBody, S("WebHook"), S("Body"), T::Memo, false,
     u"{\"artist\": \"%artist\", \"title\": \"%title\", \"seconds\": \"%seconds\"}"},
    {K::WebHookHeader, S("WebHook"), S("Header"), T::Password, false, u""},
    {K::WebHookDelay, S("WebHook"), S("Delay"), T::Integer, false, u"0"},
    {K::WebHookCertificateSha256, S("WebHook"), S("CertificateSHA256"), T::Text, false, u""},
}};

constexpr bool TableFollowsEnum() {
    for (int i = 0; i < SettingKeyCount; ++i)
        if (static_cast<int>(Table[i].key) != i)
            return false;
    return true;
}
static_assert(TableFollowsEnum(), "the table must list the keys in SettingKey order");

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
    static const std::array<SettingKey, SettingKeyCount> order = MakeSaveOrder();
    return order;
}

const SettingInfo &InfoOf(SettingKey key) {
    return Table[static_cast<int>(key)];
}

namespace {

// A value of the table as its QVariant type.
QVariant TableValue(const SettingInfo &info, const char16_t *value) {
    const QString text = QString::fromUtf16(value);
    switch (info.type) {
    case SettingType::Integer:
        return text.toInt();
    case SettingType::Boolean:
        return text == u"1";
    case SettingType::Time:
        return QTime::fromString(text, u"hh:mm:ss");
    case SettingType::Float:
        return text.toDouble();
    case SettingType::DbPort:
    case SettingType::Text:
    case SettingType::Memo:
    case SettingType::Password:
        return text;
    }
    return {};
}

} // namespace

QVariant DesignValue(SettingKey key) {
    const SettingInfo &info = InfoOf(key);
    if (!info.design)
        return {};
    return TableValue(info, info.design);
}

std::optional<QVariant> FixedDefault(SettingKey key, bool fileExists) {
    const SettingInfo &info = InfoOf(key);
    if (!info.hasFixedDefault)
        return std::nullopt;
    if (info.olderFiles)
        return fileExists ? std::optional<QVariant>(TableValue(info, info.olderFiles))
                          : std::nullopt;
    return DesignValue(key);
}

QString SettingDisplayName(SettingKey key) {
    const SettingInfo &info = InfoOf(key);
    return QLatin1Char('[') + info.section + QLatin1String("] ") + info.name;
}
