/*
 * Carries out the command-line settings commands on the file at path: listing every key, getting
 * one, setting keys and setting a password. Each one first loads the file through IniFile and
 * refuses, with exit 2, a file that exists but cannot be read. It then loads a SettingsSession,
 * reports its load errors and goes on. SetSettings checks every value before reading the file. A
 * save that leaves nothing unsaved ends in TellRunningCopy, which sends SIGUSR1 to a live copy
 * holding the lock when that copy catches it. Exit codes are 0 done, 1 save or output failed, 2
 * bad input or unreadable file.
 */
#include "SettingsCommands.h"

#include "IniFile.h"
#include "InstanceLock.h"
#include "OravineError.h"
#include "SettingsEdit.h"
#include "SettingsSession.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <csignal>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Text goes out in the locale's 8-bit encoding.
void Write(FILE *stream, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Every message on the error stream is one line starting "oravine: ".
void Note(FILE *err, const QString &text) {
    Write(err, QStringLiteral("oravine: ") + text + QLatin1Char('\n'));
}

// The file read as the program reads it before anything else is done: one
// that exists but cannot be read is no settings to change or show.
bool Readable(const QString &path, FILE *err) {
    try {
        IniFile::Load(path);
        return true;
    } catch (const OravineError &error) {
        Note(err, error.Message());
        return false;
    }
}

// What could not be loaded is said; the command goes on as the window does.
void NoteLoadErrors(const SettingsSession &session, FILE *err) {
    for (const QString &error : session.Errors())
        Note(err, error);
}

// Suggests the closest key name when ClosestSettingName finds one; otherwise points to --list.
QString UnknownKey(const QString &name) {
    QString text = QStringLiteral("no key \"%1\" in the settings").arg(name);
    const QString closest = ClosestSettingName(name);
    if (!closest.isEmpty())
        text += QStringLiteral("; did you mean \"%1\"?").arg(closest);
    else
        text += QStringLiteral("; oravine --list shows every key");
    return text;
}

// A memo on one line of --list: its line breaks as \n, a backslash doubled.
QString OneLine(QString text) {
    // Backslashes are doubled first so the \n written next is not doubled: "a\b" CR LF "c" becomes
    // "a\\b\nc". Only CR LF pairs become \n.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    return text;
}

// Whether process `pid` has a handler for `signal`: one that does not (an
// older copy) would be killed by it.
bool Catches(qint64 pid, int signal) {
    // The SigCgt line is a hexadecimal mask with bit n-1 for each caught signal n: for n = 10 the
    // mask needs 0x200. An unreadable status file or no SigCgt line counts as not caught.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        // mid(7) skips the seven characters of "SigCgt:".
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (signal - 1) & 1) != 0;
    }
    return false;
}

QString ReadPassword(FILE *in, FILE *err, const QString &outlet) {
    const int fd = ::fileno(in);
    termios saved{};
    // Only a terminal gets the prompt and echo turned off; from a pipe the first line is taken
    // silently.
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        // Echo off before the prompt: what is typed once it shows is not shown.
        // TCSANOW keeps what was typed ahead.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSANOW, &quiet);
        Write(err, QStringLiteral("Password for %1: ").arg(outlet));
        std::fflush(err);
    }
    std::string line;
    int c = 0;
    // Reads up to the newline or the end of input; empty input gives an empty password.
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(char(c));
    if (terminal) {
        ::tcsetattr(fd, TCSANOW, &saved);
        // With echo off the typed Enter was not shown, so a newline keeps the next message on its
        // own line.
        Write(err, QStringLiteral("\n"));
    }
    // A CR left by a CR LF line ending is dropped.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

// Saves the session; on failure says why and gives the exit code.
int Save(SettingsSession &session, const QString &path, FILE *err) {
    try {
        const QStringList unsaved = session.Save();
        for (const QString &text : unsaved)
            Note(err, text);
        // Any text the save returns names something left unsaved: exit 1, and the running copy is
        // not told.
        if (!unsaved.isEmpty())
            return 1;
    } catch (const OravineError &error) {
        Note(err, error.Message());
        return 1;
    }
    TellRunningCopy(path, err);
    return 0;
}

} // namespace

// Prints one "name=value" line for each entry of SettingTable.
int ListSettings(const QString &path, FILE *out, FILE *err) {
    if (!Readable(path, err))
        return 2;
    SettingsSession session(path);
    session.Load();
    NoteLoadErrors(session, err);
    // Read again as raw entries so a password is judged by its stored form, not by what the
    // session could unprotect.
    const IniFile ini = IniFile::Load(path);
    QString text;
    for (const SettingInfo &info : SettingTable()) {
        QString value;
        if (info.type == SettingType::Password) {
            // As stored: one that cannot be unprotected here is still set.
            value = ini.Value(info.section, info.name).value_or(QString()).isEmpty()
                        ? QStringLiteral("(empty)")
                        : QStringLiteral("(set)");
        } else if (info.type == SettingType::Memo) {
            value = OneLine(session.Store().Text(info.key));
        } else {
            value = SettingText(info.key, session.Store().Value(info.key));
        }
        text += SettingPathName(info.key) + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    Write(out, text);
    // Exit 1 when flushing the output fails.
    return std::fflush(out) == 0 ? 0 : 1;
}

int GetSetting(const QString &path, const QString &name, FILE *out, FILE *err) {
    // The name is checked before the file is read, so an unknown key exits 2 without loading
    // anything.
    const std::optional<SettingKey> key = FindSettingKey(name);
    if (!key) {
        Note(err, UnknownKey(name));
        return 2;
    }
    if (!Readable(path, err))
        return 2;
    SettingsSession session(path);
    session.Load();
    NoteLoadErrors(session, err);
    const QVariant value = session.Store().Value(*key);
    // A memo as its whole text, to be set back from a file unchanged.
    Write(out, InfoOf(*key).type == SettingType::Memo
                   ? value.toString()
                   : SettingText(*key, value) + QLatin1Char('\n'));
    return std::fflush(out) == 0 ? 0 : 1;
}

int SetSettings(const QString &path, const QList<SettingAssignment> &assignments, FILE *err) {
    // Every value is checked before the file is touched: all or nothing.
    QList<std::pair<SettingKey, QVariant>> values;
    for (const SettingAssignment &assignment : assignments) {
        const std::optional<SettingKey> key = FindSettingKey(assignment.name);
        if (!key) {
            Note(err, UnknownKey(assignment.name));
            return 2;
        }
        // With fromFile, the value is a file name and the file's content is the text.
        QString text = assignment.value;
        if (assignment.fromFile) {
            QFile file(assignment.value);
            if (!file.open(QIODevice::ReadOnly)) {
                Note(err, QStringLiteral("%1: cannot read %2 (%3)")
                              .arg(assignment.name, assignment.value, file.errorString()));
                return 2;
            }
            // Templates and rules are kept as UTF-8, the form they are stored in.
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder.decode(file.readAll());
            if (decoder.hasError()) {
                Note(err, QStringLiteral("%1: %2 is not UTF-8 text")
                              .arg(assignment.name, assignment.value));
                return 2;
            }
        }
        // ParseSettingText gives either a value or a refusal listing what is allowed; for a file,
        // the message quotes the file name, not its content.
        const SettingInput input = ParseSettingText(*key, text);
        if (!input.value) {
            Note(err, QStringLiteral("%1: \"%2\" is not taken; allowed: %3")
                          .arg(assignment.name, assignment.fromFile ? assignment.value : text,
                               input.refusal));
            return 2;
        }
        values.append({*key, *input.value});
    }
    // The file is checked only after every value has passed, so the first bad value is reported
    // even when the file is unreadable.
    if (!Readable(path, err))
        return 2;
    SettingsSession session(path);
    session.Load();
    NoteLoadErrors(session, err);
    // Values go into the store in command-line order.
    for (const auto &[key, value] : values)
        session.Store().SetValue(key, value);
    return Save(session, path, err);
}

int SetPassword(const QString &path, const QString &outlet, FILE *in, FILE *err) {
    // "ftp", "shoutcast" and "webhook" pick their key; any other name sets the database password.
    const SettingKey key = outlet == QLatin1String("ftp")         ? SettingKey::FtpPassword
                           : outlet == QLatin1String("shoutcast") ? SettingKey::ShoutcastPassword
                           : outlet == QLatin1String("webhook")   ? SettingKey::WebHookHeader
                                                                  : SettingKey::DbPassword;
    if (!Readable(path, err))
        return 2;
    // Read after the file check, so no password is asked for when the file will be refused.
    const QString password = ReadPassword(in, err, outlet);
    SettingsSession session(path);
    session.Load();
    NoteLoadErrors(session, err);
    session.Store().SetValue(key, password);
    return Save(session, path, err);
}

void TellRunningCopy(const QString &path, FILE *err) {
    // Nothing is said when no other live process holds the lock.
    const std::optional<qint64> pid = InstanceLock::RunningHolder(path);
    if (!pid)
        return;
    // A holder without a SIGUSR1 handler would be ended by the signal, so it is only warned about.
    if (!Catches(*pid, SIGUSR1)) {
        Note(err, QStringLiteral("process %1 runs with these settings and cannot take a change "
                                 "while it runs; restart it, or it writes its own settings over "
                                 "this change when it ends")
                      .arg(*pid));
        return;
    }
    // errno is read right after a failed kill for the message.
    if (::kill(pid_t(*pid), SIGUSR1) == 0)
        Note(err, QStringLiteral("the copy running with these settings (process %1) takes the "
                                 "change now")
                      .arg(*pid));
    else
        Note(err, QStringLiteral("process %1 runs with these settings and could not be told of "
                                 "the change (%2); restart it")
                      .arg(*pid)
                      .arg(qt_error_string(errno)));
}

// With two keys taken the line reads "Settings read again from <path>: changed <A>, <B>"; with
// none, "no key changed".
QString ReloadReport(const QString &path, const QList<SettingKey> &taken) {
    QStringList names;
    for (const SettingKey key : taken)
        names << SettingDisplayName(key);
    return QStringLiteral("Settings read again from %1: %2")
        .arg(QDir::toNativeSeparators(path),
             names.isEmpty() ? QStringLiteral("no key changed")
                             : QStringLiteral("changed ") + names.join(QStringLiteral(", ")));
}
