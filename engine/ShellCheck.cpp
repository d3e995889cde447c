/*
 * Runs the --check command: reads the settings, reports whether they were read, then renders the
 * playout log and tests each outlet that is switched on, in turn, with every step adding its line
 * to one shared CheckResult. Each outlet check reads its switch first and writes an "off" line
 * instead of testing when it is 0. Otherwise it makes a real connection: the FTP steps, a database
 * worker test against a temporary queue, or an HTTP GET of "/" for the title update and the web
 * hook. Any failed step clears result.passed, and CheckCommand joins that with the settings
 * outcome into exit code 0 or 1.
 */
#include "ShellCheck.h"

#include "DataBaseWorker.h"
#include "EngineCycleHost.h"
#include "FtpClient.h"
#include "FtpConnectionCheck.h"
#include "HttpClient.h"
#include "SettingsEdit.h"
#include "SettingsSession.h"
#include "SettingsStore.h"
#include "ShellRender.h"
#include "WebHookSend.h"

#include <QTemporaryDir>

#include <cstdio>

using K = SettingKey;

namespace {

// The outlets' settings as the engine hands them to the outlets; nothing but
// the store is read for them.
EngineCycleHost FieldsOf(const SettingsStore &settings) {
    // Only the store is filled in and the other parts stay value-initialised; this file calls only
    // FtpFields and ShoutcastFields on the result, which come from the settings.
    EngineCycleHost::Parts parts{};
    parts.store = &settings;
    return EngineCycleHost(parts);
}

// FTP steps come back as plain text, so a step counts as failed when its line holds ": failed",
// the "<step>: failed: <why>" form.
bool Failed(const QString &line) {
    return line.contains(QLatin1String(": failed"));
}

// With FTP switched off this gives "FTP: off (<path name of FtpUpload>=0), not checked"; callers
// leave passed alone, since an outlet that is off is not a failure.
QString Off(const QString &part, SettingKey key) {
    return QStringLiteral("%1: off (%2=0), not checked").arg(part, SettingPathName(key));
}

void CheckFtp(const SettingsStore &settings, CheckResult &result) {
    if (!settings.Flag(K::FtpUpload)) {
        result.lines << Off(QStringLiteral("FTP"), K::FtpUpload);
        return;
    }
    FtpClient client;
    const QStringList steps = CheckFtpConnection(client, FieldsOf(settings).FtpFields());
    for (const QString &step : steps) {
        result.lines << QStringLiteral("FTP: ") + step;
        if (Failed(step))
            result.passed = false;
    }
    // An empty step list would otherwise add no line and still pass.
    if (steps.isEmpty()) {
        result.lines << QStringLiteral("FTP: test: failed: no step was taken");
        result.passed = false;
    }
}

void CheckDataBase(const SettingsStore &settings, CheckResult &result) {
    if (!settings.Flag(K::DbAutoSave)) {
        result.lines << Off(QStringLiteral("Database"), K::DbAutoSave);
        return;
    }
    // A queue of its own: rows a running copy has waiting stay its own, and
    // the check stores none.
    QTemporaryDir queue;
    TDataBaseQueueOptions options;
    options.folder = queue.path();
    bool ok = false;
    // A port that does not parse as a number, an empty one included, falls back to 3306. For
    // example "abc" is tried as 3306, and the step line shows that same value, so the report names
    // the port actually used.
    const int port = settings.Text(K::DbPort).toInt(&ok);
    TDataBaseWorker worker(settings.Text(K::DbServer), settings.Text(K::DbDataBase),
                           settings.Text(K::DbUser), settings.Text(K::DbPassword), ok ? port : 3306,
                           {}, options);
    const QString step = QStringLiteral("Database: connect to %1:%2 as %3, check the table "
                                        "playlist in %4: ")
                             .arg(settings.Text(K::DbServer))
                             .arg(ok ? port : 3306)
                             .arg(settings.Text(K::DbUser), settings.Text(K::DbDataBase));
    // The worker's own test decides ok or failed, and LastError supplies the reason printed after
    // "failed: ".
    if (worker.Test()) {
        result.lines << step + QStringLiteral("ok");
    } else {
        result.lines << step + QStringLiteral("failed: ") + worker.LastError();
        result.passed = false;
    }
}

// The line of a step that asked a server for its front page; false when it failed.
bool NoteAnswer(const HttpGetResult &answer, const QString &step, CheckResult &result) {
    // Success and HttpStatus return true with passed untouched; ClosedEarly and Failure break out
    // of the switch and clear passed below.
    switch (answer.kind) {
    case HttpGetResult::Kind::Success:
        result.lines << step + QStringLiteral("ok");
        return true;
    case HttpGetResult::Kind::HttpStatus:
        // Any status line is the server speaking HTTP on that port.
        result.lines << step + QStringLiteral("ok (") + answer.errorText + QLatin1Char(')');
        return true;
    case HttpGetResult::Kind::ClosedEarly:
        result.lines << step + QStringLiteral("failed: the server closed the connection "
                                              "without an answer");
        break;
    case HttpGetResult::Kind::Failure:
        result.lines << step + QStringLiteral("failed: ") + answer.errorText;
        break;
    }
    result.passed = false;
    return false;
}

void CheckTitleUpdate(const SettingsStore &settings, CheckResult &result) {
    if (!settings.Flag(K::ShoutcastActive)) {
        result.lines << Off(QStringLiteral("Title update"), K::ShoutcastActive);
        return;
    }
    const ShoutcastSettings fields = FieldsOf(settings).ShoutcastFields();
    const HttpEndpoint endpoint{fields.URL, fields.Port, fields.HTTPS, fields.CertificateSHA256};
    // The server's front page: it answers without credentials and changes nothing.
    HttpClient client;
    const HttpGetResult answer = client.Get(endpoint, "/", QByteArray());
    // With an empty port the line shows the default for the scheme: for URL "host", port "" and
    // HTTPS on, it reads "connect to host:443 over TLS, certificate checked".
    const QString step =
        QStringLiteral("Title update: connect to %1:%2%3 and get an HTTP answer: ")
            .arg(fields.URL,
                 fields.Port.isEmpty()
                     ? (fields.HTTPS ? QStringLiteral("443") : QStringLiteral("80"))
                     : fields.Port,
                 fields.HTTPS ? QStringLiteral(" over TLS, certificate checked") : QString());
    // After a failed connection the note about unchecked credentials is left out, because the
    // failure line already ends this part.
    if (!NoteAnswer(answer, step, result))
        return;
    result.lines << QStringLiteral(
        "Title update: password, mount and SID: not checked (only a title update proves them, "
        "and it changes what listeners see; the window's Manual update sends one)");
}

void CheckWebHook(const SettingsStore &settings, CheckResult &result) {
    if (!settings.Flag(K::WebHookActive)) {
        result.lines << Off(QStringLiteral("Web hook"), K::WebHookActive);
        return;
    }
    QString error;
    const std::optional<WebHookTarget> target =
        ParseWebHookUrl(FillWebHookUrl(settings.Text(K::WebHookUrl), {}), error);
    if (!target) {
        result.lines << QStringLiteral("Web hook: read the URL: failed: ") + error;
        result.passed = false;
        return;
    }
    // The host, port and TLS choice come from the parsed URL, while the certificate fingerprint
    // has its own setting.
    const HttpEndpoint endpoint{target->host, target->portText, target->tls,
                                settings.Text(K::WebHookCertificateSha256)};
    // The server's front page, as for the title update: the call itself
    // would announce a song.
    HttpClient client;
    const HttpGetResult answer = client.Get(endpoint, "/", QByteArray());
    const QString step =
        QStringLiteral("Web hook: connect to %1:%2%3 and get an HTTP answer: ")
            .arg(target->host,
                 target->portText.isEmpty()
                     ? (target->tls ? QStringLiteral("443") : QStringLiteral("80"))
                     : target->portText,
                 target->tls ? QStringLiteral(" over TLS, certificate checked") : QString());
    if (!NoteAnswer(answer, step, result))
        return;
    result.lines << QStringLiteral("Web hook: the call itself: not made (it announces a song; the "
                                   "Web Hook page's Test makes one)");
}

} // namespace

// Order is the playout log, then FTP, database, title update and web hook. A failure in one part
// does not stop the later parts; each one adds to the same lines and flag.
CheckResult CheckStation(const SettingsStore &settings) {
    CheckResult result;
    const RenderResult playlist = RenderPlaylist(settings);
    const QString log =
        QStringLiteral("Playout log: read and render %1: ").arg(settings.Text(K::LogFilePath));
    // On success the line gives the entry count, the byte count in the output code page and the
    // remote name it would be published under.
    if (playlist.error.isEmpty()) {
        result.lines << log + QStringLiteral("ok (%1 lines, %2 bytes, published as %3)")
                                  .arg(playlist.output.size())
                                  .arg(playlist.bytes.size())
                                  .arg(playlist.remoteName);
    } else {
        result.lines << log + QStringLiteral("failed: ") + playlist.error;
        result.passed = false;
    }
    CheckFtp(settings, result);
    CheckDataBase(settings, result);
    CheckTitleUpdate(settings, result);
    CheckWebHook(settings, result);
    return result;
}

int CheckCommand(const QString &settingsPath) {
    SettingsSession session(settingsPath);
    session.Load();
    QStringList lines;
    bool passed = true;
    // Read errors do not stop the check. It goes on with whatever the store holds, but passed is
    // already false, so the exit code will be 1.
    if (session.Errors().isEmpty()) {
        lines << QStringLiteral("Settings: read %1: ok").arg(settingsPath);
    } else {
        for (const QString &error : session.Errors())
            lines << QStringLiteral("Settings: read %1: failed: %2").arg(settingsPath, error);
        passed = false;
    }
    // Flushed before the checks start, so the settings lines show while slow connections are still
    // being tried.
    std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    const CheckResult result = CheckStation(session.Store());
    std::fputs(qPrintable(result.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    // && binds tighter than ?:, so this is (passed && result.passed) ? 0 : 1: a failure in either
    // the settings or the station checks gives 1.
    return passed && result.passed ? 0 : 1;
}
