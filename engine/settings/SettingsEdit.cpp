/*
 * Converts settings between their stored QVariant values and the text a command line reads and
 * prints, and describes each key for refusals and a Markdown table. RuleOf picks one parsing rule
 * per key, first by the key itself and then by its type in the settings table. ParseSettingText
 * and AllowedSettingValues both switch on that rule, so a refusal's text describes the rule that
 * refused. Keys are found by their exact "Section/Key" name, and ClosestSettingName suggests a
 * near match using a case-tolerant edit distance.
 */
#include "SettingsEdit.h"

#include "CodePage.h"
#include "SettingsValues.h"
#include "TlsPin.h"

#include <QStringList>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using K = SettingKey;

namespace {

// How a key's text is read; one rule per kind of control in the window.
enum class Rule {
    AnyInteger,     // the window's place and size
    Port,           // a port field: digits, 1-65535
    Seconds,        // the Shoutcast delay field: digits, within the timer's range
    Boolean,        // a check box
    Choice,         // a drop-down list: the item's number or its name
    ResendMinutes,  // the resend spin box
    MinutesSeconds, // a time picker showing mm:ss
    DayCount,       // the last published log time
    Line,           // a one-line field
    Memo,           // a multi-line memo
    CodePage,       // the code page list
    Pin,            // a certificate fingerprint field
    Password,
    Method,    // the web hook's GET/POST list, stored as the word
    DelaySpin, // the web hook's delay spin box, seconds
};

// Pairs a rule with the extra data only some rules use. The defaults leave Choice with no items
// and Line with no length limit.
struct KeyRule {
    Rule rule;
    // Choice: the items' names, in item order.
    QStringList choices = {};
    // Line: the longest text the field takes (0: no limit).
    int limit = 0;
};

// Keys with a control of their own are matched by name first. Every other key falls back on its
// type in the settings table, and any type not named there is read as one line of text with no
// length limit.
KeyRule RuleOf(SettingKey key) {
    switch (key) {
    case K::FormLeft:
    case K::FormTop:
    case K::FormWidth:
    case K::FormHeight:
        return {Rule::AnyInteger};
    case K::FtpPort:
    case K::ShoutcastPort:
    case K::DbPort:
        return {Rule::Port};
    case K::ShoutcastDelay:
        return {Rule::Seconds};
    case K::Format:
        return {Rule::Choice,
                {QStringLiteral("text"), QStringLiteral("html"), QStringLiteral("json")}};
    case K::FtpEncryption:
        return {Rule::Choice,
                {QStringLiteral("none"), QStringLiteral("ftps"), QStringLiteral("sftp")}};
    case K::ShoutcastServerType:
        return {Rule::Choice, {QStringLiteral("shoutcast"), QStringLiteral("icecast")}};
    case K::ShoutcastResendMinutes:
        return {Rule::ResendMinutes};
    case K::Duration:
    case K::RefreshInterval:
        return {Rule::MinutesSeconds};
    case K::LastModified:
        return {Rule::DayCount};
    case K::CodePage:
        return {Rule::CodePage};
    case K::FtpCertificateSha256:
    case K::ShoutcastCertificateSha256:
    case K::WebHookCertificateSha256:
        return {Rule::Pin};
    case K::WebHookMethod:
        return {Rule::Method};
    case K::WebHookDelay:
        return {Rule::DelaySpin};
    case K::SkinDirectory:
        // The folder field takes 255 characters typed.
        return {Rule::Line, {}, 255};
    default:
        break;
    }
    switch (InfoOf(key).type) {
    case SettingType::Boolean:
        return {Rule::Boolean};
    case SettingType::Memo:
        return {Rule::Memo};
    case SettingType::Password:
        return {Rule::Password};
    default:
        return {Rule::Line};
    }
}

// The resend spin box's upper end: the minutes a timer of int milliseconds holds.
constexpr int MaxResendMinutes = 35791;
// This is the largest whole number of seconds whose milliseconds still fit an int: INT_MAX / 1000
// gives 2147483 when int is 32 bits.
constexpr int MaxDelaySeconds = std::numeric_limits<int>::max() / 1000;
// The web hook's delay spin box's upper end.
constexpr int MaxWebHookDelay = 3600;

// Plain decimal digits, as the window's digit fields take them; nothing for
// anything else or a number past `max`.
std::optional<qint64> Digits(const QString &text, qint64 max) {
    // Allowing at most 18 digits keeps value * 10 + digit inside qint64, whose maximum has 19
    // digits. Signs, spaces and non-ASCII digits are refused by the loop, while leading zeros are
    // accepted ("007" gives 7).
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// The whole text is matched against the word lists, ignoring case. Nothing is trimmed, so " yes"
// is refused.
std::optional<bool> BooleanWord(const QString &text) {
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"),
                                    QStringLiteral("yes"), QStringLiteral("on")};
    static const QStringList no = {QStringLiteral("0"), QStringLiteral("false"),
                                   QStringLiteral("no"), QStringLiteral("off")};
    if (yes.contains(text, Qt::CaseInsensitive))
        return true;
    if (no.contains(text, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

// "mm:ss", "m:ss" or "00:mm:ss": the time pickers show minutes and seconds only.
std::optional<QTime> MinutesSeconds(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    // "07:05" splits into two parts and "00:07:05" into three; in both cases first points at the
    // minutes.
    const qsizetype first = parts.size() - 2;
    // An hours part must be "0" or "00", because Digits with a max of 0 refuses anything larger.
    if (parts.size() == 3 && (!Digits(parts[0], 0) || parts[0].size() > 2))
        return std::nullopt;
    const auto minutes = Digits(parts[first], 59);
    const auto seconds = Digits(parts[first + 1], 59);
    // Minutes take one or two digits and seconds exactly two, so "7:05" passes while "7:5" and
    // "007:05" are refused.
    if (!minutes || !seconds || parts[first].size() > 2 || parts[first + 1].size() != 2)
        return std::nullopt;
    return QTime(0, int(*minutes), int(*seconds));
}

// Numbers each item with its name. For Format this gives "0 (text) or 1 (html) or 2 (json)".
QString ChoiceList(const QStringList &choices) {
    QStringList items;
    for (qsizetype i = 0; i < choices.size(); ++i)
        items << QStringLiteral("%1 (%2)").arg(i).arg(choices[i]);
    return items.join(QStringLiteral(" or "));
}

// Edit distance without regard to case, a case difference costing a little,
// so "ftp/host" is nearer "FTP/Host" than "FTP/Port" is.
int Distance(const QString &a, const QString &b) {
    // Uses single-row dynamic programming: row holds the costs against the previous character of
    // a, and diagonal keeps the upper-left value before it is overwritten. Insert, delete and
    // substitute cost 2 each, and a case-only change costs 1. Example: "ftp/host" to "FTP/Host"
    // costs 4 (four case changes), while "ftp/host" to "FTP/Port" costs 7 (three case changes and
    // two substitutions).
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j) * 2;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i) * 2;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const QChar x = a[i - 1];
            const QChar y = b[j - 1];
            const int change = x == y ? 0 : x.toCaseFolded() == y.toCaseFolded() ? 1 : 2;
            const int next =
                std::min({row[size_t(j)] + 2, row[size_t(j - 1)] + 2, diagonal + change});
            diagonal = row[size_t(j)];
            row[size_t(j)] = next;
        }
    }
    return row[size_t(b.size())];
}

} // namespace

// Joined with a slash, this is the form FindSettingKey compares against.
QString SettingPathName(SettingKey key) {
    const SettingInfo &info = InfoOf(key);
    return info.section + QLatin1Char('/') + info.name;
}

std::optional<SettingKey> FindSettingKey(const QString &name) {
    // The comparison is exact and case-sensitive over the whole table, and the first match in
    // table order is returned.
    for (const SettingInfo &info : SettingTable())
        if (SettingPathName(info.key) == name)
            return info.key;
    return std::nullopt;
}

QString ClosestSettingName(const QString &name) {
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    // Every key is scored. On a tie the earlier key in table order is kept, because only a
    // strictly smaller distance replaces the best.
    for (const SettingInfo &info : SettingTable()) {
        const QString candidate = SettingPathName(info.key);
        int distance = Distance(name, candidate);
        // The key under the right section, spelt short ("FTP/User" for
        // "FTP/UserName"), is meant more often than a key of another section.
        const QString section = name.section(QLatin1Char('/'), 0, 0);
        // section(..., 1) keeps everything after the first slash. A name without a slash therefore
        // has an empty key part and gets no prefix bonus.
        const QString keyPart = name.section(QLatin1Char('/'), 1);
        // Example: "FTP/User" against "FTP/UserName" scores 8 by edit distance (four insertions at
        // 2 each). It is lowered to 3 here because the section matches and "UserName" starts with
        // "User".
        if (section.compare(info.section, Qt::CaseInsensitive) == 0 && !keyPart.isEmpty() &&
            QString(info.name).startsWith(keyPart, Qt::CaseInsensitive))
            distance = std::min(distance, 3);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    // Half the name's letters wrong is a different name, not a typing slip.
    return bestDistance <= std::max<qsizetype>(4, name.size()) ? best : QString();
}

// An accepted value comes back with an empty refusal; a refused one comes back with no value and
// the key's allowed-values text, so a caller need only test value. Ports and the Shoutcast delay
// are returned as decimal text. Choices, resend minutes and the web hook delay are returned as
// int, times as QTime and the day count as double.
SettingInput ParseSettingText(SettingKey key, const QString &text) {
    const KeyRule rule = RuleOf(key);
    const auto refused = [&] { return SettingInput{std::nullopt, AllowedSettingValues(key)}; };
    switch (rule.rule) {
    case Rule::AnyInteger:
        // Spaces are refused on top of whatever ReadInteger accepts.
        if (const auto number = settingsvalue::ReadInteger(text); number && !text.contains(u' '))
            return {QVariant(*number), {}};
        return refused();
    case Rule::Port: {
        const auto port = Digits(text, 65535);
        // Digits already caps the value at 65535; 0 is refused separately. Rebuilding the text
        // drops leading zeros, so "0080" is stored as "80".
        if (!port || *port == 0)
            return refused();
        return {QVariant(QString::number(*port)), {}};
    }
    case Rule::Seconds: {
        const auto seconds = Digits(text, MaxDelaySeconds);
        if (!seconds)
            return refused();
        return {QVariant(QString::number(*seconds)), {}};
    }
    case Rule::Boolean:
        if (const auto flag = BooleanWord(text))
            return {QVariant(*flag), {}};
        return refused();
    case Rule::Choice: {
        // A number is tried before a name, so for Format both "2" and "JSON" give 2. A number past
        // the last item fails Digits and is then looked up as a name, which fails too.
        const auto index = Digits(text, rule.choices.size() - 1);
        if (index)
            return {QVariant(int(*index)), {}};
        // The text is lower-cased before lookup because the item names are held in lower case.
        const qsizetype named = rule.choices.indexOf(text.toLower());
        if (named >= 0)
            return {QVariant(int(named)), {}};
        return refused();
    }
    case Rule::ResendMinutes:
        if (const auto minutes = Digits(text, MaxResendMinutes))
            return {QVariant(int(*minutes)), {}};
        return refused();
    case Rule::MinutesSeconds:
        if (const auto time = MinutesSeconds(text))
            return {QVariant(*time), {}};
        return refused();
    case Rule::DayCount: {
        bool ok = false;
        const double days = text.toDouble(&ok);
        // A NaN passes the days < 0 test, so the isfinite check is what refuses it, along with
        // infinities.
        if (!ok || days < 0 || !std::isfinite(days))
            return refused();
        return {QVariant(days), {}};
    }
    case Rule::Line:
        // A carriage return or line feed anywhere refuses the text. The limit counts UTF-16 code
        // units, so the skin folder takes at most 255 of them.
        if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
            (rule.limit > 0 && text.size() > rule.limit))
            return refused();
        return {QVariant(text), {}};
    case Rule::Memo:
        // A memo holds its line breaks as CR LF, whatever the file had.
        return {QVariant(settingsvalue::WithCrLf(text)), {}};
    case Rule::CodePage:
        // The stored value is the code page's own name, not the typed text, so every name FromName
        // accepts is saved in one spelling.
        if (const std::optional<::CodePage> page = ::CodePage::FromName(text))
            return {QVariant(page->Name()), {}};
        return refused();
    case Rule::Pin:
        // Parse's result is used only as a test; what is stored is the text with its surrounding
        // whitespace removed.
        if (TlsPin::Parse(text))
            return {QVariant(text.trimmed()), {}};
        return refused();
    case Rule::Password:
        // Refused whatever the text, including an empty one.
        return refused();
    case Rule::Method:
        // Either word is accepted in any case, and the stored value is upper-cased, so "post"
        // becomes "POST".
        if (text.compare(u"GET", Qt::CaseInsensitive) == 0 ||
            text.compare(u"POST", Qt::CaseInsensitive) == 0)
            return {QVariant(text.toUpper()), {}};
        return refused();
    case Rule::DelaySpin:
        if (const auto seconds = Digits(text, MaxWebHookDelay))
            return {QVariant(int(*seconds)), {}};
        return refused();
    }
    // Reached only for a rule value outside the enum, since every listed rule returns above.
    return refused();
}

QString SettingText(SettingKey key, const QVariant &value) {
    // An invalid QVariant prints as empty text. Otherwise the printed form depends on the key's
    // type in the settings table, not on the QVariant's own type.
    if (!value.isValid())
        return QString();
    switch (InfoOf(key).type) {
    case SettingType::Password:
        // Only whether the password is empty is shown.
        return value.toString().isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(set)");
    case SettingType::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case SettingType::Time: {
        const QTime time = value.toTime();
        // Times under an hour print as mm:ss, the form MinutesSeconds reads back: QTime(0, 5, 30)
        // gives "05:30". Times with hours keep hh:mm:ss.
        return time.hour() == 0 ? time.toString(u"mm:ss") : time.toString(u"hh:mm:ss");
    }
    case SettingType::Float:
        // Fifteen significant digits in 'g' form keep a day count such as 45000.5 without trailing
        // zeros.
        return QString::number(value.toDouble(), 'g', 15);
    case SettingType::Integer:
        return QString::number(value.toInt());
    default:
        return value.toString();
    }
}

// Each case describes the check made by the same rule in ParseSettingText. The bounds come from
// the same constants where there are any; the port's 65535 is written in both places.
QString AllowedSettingValues(SettingKey key) {
    const KeyRule rule = RuleOf(key);
    switch (rule.rule) {
    case Rule::AnyInteger:
        return QStringLiteral("a whole number of pixels");
    case Rule::Port:
        return QStringLiteral("a port number from 1 to 65535");
    case Rule::Seconds:
        return QStringLiteral("a whole number of seconds from 0 to %1").arg(MaxDelaySeconds);
    case Rule::Boolean:
        return QStringLiteral("1 or 0 (also true/false, yes/no, on/off)");
    case Rule::Choice:
        return ChoiceList(rule.choices);
    case Rule::ResendMinutes:
        return QStringLiteral("a whole number of minutes from 0 (off) to %1").arg(MaxResendMinutes);
    case Rule::MinutesSeconds:
        return QStringLiteral("minutes and seconds, mm:ss from 00:00 to 59:59");
    case Rule::DayCount:
        return QStringLiteral("a day count from 1899-12-30, 0 for never (a number of 0 or more)");
    case Rule::Line:
        if (rule.limit > 0)
            return QStringLiteral("one line of text, at most %1 characters").arg(rule.limit);
        return QStringLiteral("one line of text");
    case Rule::Memo:
        return QStringLiteral("any text, several lines (--set-file reads it from a file)");
    case Rule::CodePage:
        return QStringLiteral("one of ") + ::CodePage::OfferedNames().join(QStringLiteral(", "));
    case Rule::Pin:
        return QStringLiteral(
            "empty, or a SHA-256 fingerprint: 64 hexadecimal digits, colons allowed");
    case Rule::Method:
        return QStringLiteral("GET or POST");
    case Rule::DelaySpin:
        return QStringLiteral("a whole number of seconds from 0 to %1").arg(MaxWebHookDelay);
    case Rule::Password: {
        // Any password key other than the first three is named database.
        const QString outlet = key == K::FtpPassword         ? QStringLiteral("ftp")
                               : key == K::ShoutcastPassword ? QStringLiteral("shoutcast")
                               : key == K::WebHookHeader     ? QStringLiteral("webhook")
                                                             : QStringLiteral("database");
        return QStringLiteral("set only with --set-password ") + outlet +
               QStringLiteral(", which reads it from standard input");
    }
    }
    return QString();
}

QString SettingMeaning(SettingKey key) {
    // Gives one line per key for the Meaning column of the table. K::Count is not a setting and
    // gets an empty text.
    switch (key) {
    case K::FormLeft:
        return QStringLiteral("the window's left edge on the screen");
    case K::FormTop:
        return QStringLiteral("the window's top edge on the screen");
    case K::FormWidth:
        return QStringLiteral("the window's outer width");
    case K::FormHeight:
        return QStringLiteral("the window's outer height");
    case K::FtpHost:
        return QStringLiteral("the FTP server's host name or address");
    case K::FtpFolder:
        return QStringLiteral("the folder on the FTP server the playlist is uploaded to");
    case K::FtpPort:
        return QStringLiteral("the FTP server's port");
    case K::FtpUserName:
        return QStringLiteral("the FTP user name");
    case K::FtpPassword:
        return QStringLiteral("the FTP password, stored protected");
    case K::FtpLogFile:
        return QStringLiteral("the name the playlist gets on the FTP server");
    case K::FtpUpload:
        return QStringLiteral("upload the playlist by FTP at each change");
    case K::ShoutcastActive:
        return QStringLiteral("send the song on air as the stream's title");
    case K::ShoutcastUrl:
        return QStringLiteral("the streaming server's host name or address");
    case K::ShoutcastPort:
        return QStringLiteral("the streaming server's port");
    case K::ShoutcastDelay:
        return QStringLiteral("seconds between the log change and the title update");
    case K::ShoutcastSid:
        return QStringLiteral("the stream number on a Shoutcast v2 server");
    case K::ShoutcastV2:
        return QStringLiteral("the server is Shoutcast v2 (sends the SID)");
    case K::ShoutcastPassword:
        return QStringLiteral("the streaming server's password, stored protected");
    case K::Format:
        return QStringLiteral("the playlist's form: plain text or the HTML template");
    case K::Duration:
        return QStringLiteral("a song shorter than this is not published");
    case K::OnlyCurrentPlayingSong:
        return QStringLiteral("publish the song on air only, no played or upcoming songs");
    case K::LastModified:
        return QStringLiteral(
            "the time of the playout log last published (kept by the program itself)");
    case K::RefreshInterval:
        return QStringLiteral("how often the playout log is read; 00:00: only on request");
    case K::OutputMask:
        return QStringLiteral("one text line per song: %artist, %title and %duration are replaced");
    case K::LogFilePath:
        return QStringLiteral("the path of the playout log");
    case K::DbAutoSave:
        return QStringLiteral("store each song in the database's playlist table");
    case K::DbServer:
        return QStringLiteral("the MySQL/MariaDB server's host name or address");
    case K::DbDataBase:
        return QStringLiteral("the database that holds the playlist table");
    case K::DbUser:
        return QStringLiteral("the database user name");
    case K::DbPassword:
        return QStringLiteral("the database password, stored protected");
    case K::DbPort:
        return QStringLiteral("the database server's port");
    case K::ReplaceList:
        return QStringLiteral("replacement rules, one \"from||to\" per line, applied to each song");
    case K::HtmlHeader:
        return QStringLiteral("the HTML playlist's beginning");
    case K::HtmlPlayedBody:
        return QStringLiteral("the HTML template of a song already played");
    case K::HtmlCurrentBody:
        return QStringLiteral("the HTML template of the song on air");
    case K::HtmlUpcomingBody:
        return QStringLiteral("the HTML template of an upcoming song");
    case K::HtmlBottom:
        return QStringLiteral("the HTML playlist's end");
    case K::SkinDirectory:
        return QStringLiteral("a folder of extra window skins");
    case K::SkinName:
        return QStringLiteral("the window skin's name");
    case K::SkinActive:
        return QStringLiteral("show the window with its skin");
    case K::WatchLog:
        return QStringLiteral("publish as soon as the playout log is written, not only on the "
                              "next refresh");
    case K::FtpPassive:
        return QStringLiteral("passive FTP (the client opens the data connections)");
    case K::FtpEncryption:
        return QStringLiteral("plain FTP, explicit TLS (FTPS), or SFTP (SSH)");
    case K::FtpCertificateSha256:
        return QStringLiteral("trust the FTP server's certificate with this fingerprint");
    case K::FtpSafeReplace:
        return QStringLiteral("upload under a temporary name, then rename over the old file");
    case K::ShoutcastServerType:
        return QStringLiteral("the streaming server's kind");
    case K::ShoutcastMount:
        return QStringLiteral("the Icecast mount point");
    case K::ShoutcastUser:
        return QStringLiteral("the Icecast user name");
    case K::ShoutcastHttps:
        return QStringLiteral("send the title update over HTTPS");
    case K::ShoutcastCertificateSha256:
        return QStringLiteral("trust the streaming server's certificate with this fingerprint");
    case K::ShoutcastResendMinutes:
        return QStringLiteral("send the song on air again every so many minutes; 0: never");
    case K::DbOneRowPerAiring:
        return QStringLiteral("one row for a song that stays on air across several log changes");
    case K::CodePage:
        return QStringLiteral("the code page of the playout log and of the published playlist");
    case K::HtmlEscape:
        return QStringLiteral("make artist, title and duration safe on the HTML page (< > \" ' &)");
    case K::FtpKeyFile:
        return QStringLiteral("SFTP: an OpenSSH private key to log in with; the FTP password is "
                              "its passphrase");
    case K::WebHookActive:
        return QStringLiteral("call the web hook after each change of the playout log");
    case K::WebHookUrl:
        return QStringLiteral("the web hook's http:// or https:// address; %artist, %title, "
                              "%duration and %seconds are percent-encoded");
    case K::WebHookMethod:
        return QStringLiteral("GET, or POST with the body");
    case K::WebHookContentType:
        return QStringLiteral("POST: the body's type, which decides how values are encoded");
    case K::WebHookBody:
        return QStringLiteral("POST: the body template");
    case K::WebHookHeader:
        return QStringLiteral("one extra header line such as \"Authorization: Bearer ...\", "
                              "stored protected");
    case K::WebHookDelay:
        return QStringLiteral("seconds between the log change and the web hook's call");
    case K::WebHookCertificateSha256:
        return QStringLiteral("trust the web hook server's certificate with this fingerprint");
    case K::Count:
        break;
    }
    return QString();
}

QString SettingDefaultText(SettingKey key) {
    // The default goes through SettingText, so it appears in the form --get prints, and a password
    // default never shows its value.
    return SettingText(key, DesignValue(key));
}

QString SettingsMarkdownTable() {
    // A cell's text as Markdown shows it: a pipe would end the cell, a line
    // break the row.
    const auto cell = [](QString text) {
        // Only CR LF pairs become a literal backslash-n, the form in which ParseSettingText stores
        // memo line breaks. Pipes are escaped so they do not end the cell.
        text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
        text.replace(QLatin1Char('|'), QLatin1String("\\|"));
        return text;
    };
    QString table = QStringLiteral("| Section/Key | Default | Allowed | Meaning |\n"
                                   "|---|---|---|---|\n");
    for (const SettingInfo &info : SettingTable()) {
        const QString design = SettingDefaultText(info.key);
        // Password keys always show "(empty)". A key with no design value shows as chosen by the
        // system, and an empty default shows as "(empty)" rather than as empty backticks.
        const QString defaultText = info.type == SettingType::Password ? QStringLiteral("(empty)")
                                    : !info.design ? QStringLiteral("(chosen by the system)")
                                    : design.isEmpty()
                                        ? QStringLiteral("(empty)")
                                        : QLatin1Char('`') + cell(design) + QLatin1Char('`');
        // The allowed and meaning texts go through cell. The Section/Key name is placed in
        // backticks as it is.
        table += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                     .arg(SettingPathName(info.key), defaultText,
                          cell(AllowedSettingValues(info.key)), cell(SettingMeaning(info.key)));
    }
    return table;
}
