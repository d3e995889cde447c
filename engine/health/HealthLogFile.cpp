/*
 * Keeps the health history as tab-separated lines in history.log under a state folder, rotating
 * older lines into history.log.1, history.log.2 and on. LineOf writes "time, outlet, outcome,
 * text" separated by tabs, with the text escaped so each event stays on one line; ParseLine undoes
 * this using a hand-written time parser. Append rotates first when the new line would push the
 * current file past maxBytes, and ReadAll reads from the oldest file to the newest so events come
 * back oldest first, dropping lines that do not parse. Failures leave their reason in m_error.
 */
#include "HealthLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

const QString FileName = QStringLiteral("history.log");

// Backslash is escaped too, so Unescaped can tell a written "\t" from a tab. Control characters
// become "\x" plus two hex digits, so ESC becomes "\x1b".
QString Escaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        default:
            // Escape sequences, BEL and the like would act on a terminal
            // that shows the file; the file itself stays one event a line.
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString Unescaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        // "\x" needs two hex digits after it: i + 2 < size ensures both exist. "\x1b" gives the
        // character 0x1b, while "\xz" falls through and yields "x".
        if (next == u'x' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
            IsHexDigit(text[i + 2])) {
            out += QChar(text.sliced(i + 1, 2).toUShort(nullptr, 16));
            i += 2;
            continue;
        }
        // Any other escaped character stands for itself, so "\\" gives "\" and "\q" gives "q".
        out += next == u't'   ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
               : next == u'n' ? QChar(u'\n')
                              : next;
    }
    return out;
}

template <class Enum, std::size_t N>
std::optional<Enum> ByName(QStringView name, const Enum (&values)[N], QString (*nameOf)(Enum)) {
    for (const Enum value : values) {
        if (nameOf(value) == name)
            return value;
    }
    return std::nullopt;
}

// Only the values listed here can be read back from the file; a line naming any other value is
// dropped.
const Outlet AllOutlets[] = {Outlet::PlayoutLog, Outlet::Ftp,     Outlet::TitleUpdate,
                             Outlet::Database,   Outlet::WebHook, Outlet::Window};
const Outcome AllOutcomes[] = {Outcome::Success, Outcome::Failure, Outcome::Note, Outcome::Skipped};

} // namespace

HealthLogFile::HealthLogFile(QString folder, qint64 maxBytes, int files)
    : m_folder(std::move(folder))
    , m_maxBytes(maxBytes)
    , m_files(std::max(files, 1)) {}

QString HealthLogFile::DefaultFolder() {
    // XDG_STATE_HOME is used only when it is set to an absolute path; otherwise ~/.local/state is
    // used, and in both cases with "oravine" appended.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/oravine");
}

QString HealthLogFile::Path() const {
    return FilePath(0);
}

QString HealthLogFile::FilePath(int index) const {
    // Index 0 is "history.log" and index 2 is "history.log.2".
    const QString name = index == 0 ? FileName : FileName + QStringLiteral(".%1").arg(index);
    return QDir(m_folder).filePath(name);
}

QString HealthLogFile::LineOf(const HealthEvent &event) {
    // With its offset from UTC always, so the moment reads back the same
    // whatever the zone of the next start.
    const QDateTime when = event.when.toOffsetFromUtc(event.when.offsetFromUtc());
    return when.toString(Qt::ISODateWithMs) + u'\t' + OutletName(event.outlet) + u'\t' +
           OutcomeName(event.outcome) + u'\t' + Escaped(event.text);
}

namespace {

// Digits at text[from, from + count) as a number; -1 when any is not a digit.
int Number(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "2026-12-17T08:16:07.005+01:00" (or "Z" for UTC), as LineOf writes it. Read
// by hand: a start reads back thousands of them, and the general ISO reader
// is an order of magnitude slower.
QDateTime ParseWhen(QStringView text) {
    // 23 is the length of "yyyy-MM-ddTHH:mm:ss.zzz". A non-digit makes Number return -1, which
    // makes the QDate or QTime invalid and the line is rejected.
    if (text.size() < 23 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' ||
        text[13] != u':' || text[16] != u':' || text[19] != u'.')
        return {};
    const QDate date(Number(text, 0, 4), Number(text, 5, 2), Number(text, 8, 2));
    const QTime time(Number(text, 11, 2), Number(text, 14, 2), Number(text, 17, 2),
                     Number(text, 20, 3));
    if (!date.isValid() || !time.isValid())
        return {};
    const QStringView zone = text.sliced(23);
    if (zone.isEmpty()) // written by hand: local time
        return QDateTime(date, time);
    if (zone == u"Z")
        return QDateTime(date, time, Qt::UTC);
    if (zone.size() != 6 || (zone[0] != u'+' && zone[0] != u'-') || zone[3] != u':')
        return {};
    const int hours = Number(zone, 1, 2);
    const int minutes = Number(zone, 4, 2);
    if (hours < 0 || minutes < 0)
        return {};
    // "-05:30" gives -(5 × 3600 + 30 × 60) = -19800 seconds.
    const int offset = (hours * 3600 + minutes * 60) * (zone[0] == u'-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace

bool HealthLogFile::ParseLine(const QString &line, HealthEvent &event) {
    // Only the first three tabs split the line, so any tab left in the text after the third stays
    // part of the text.
    const qsizetype first = line.indexOf(u'\t');
    const qsizetype second = first < 0 ? -1 : line.indexOf(u'\t', first + 1);
    const qsizetype third = second < 0 ? -1 : line.indexOf(u'\t', second + 1);
    if (third < 0)
        return false;
    const QStringView view(line);
    const QDateTime when = ParseWhen(view.first(first));
    const std::optional<Outlet> outlet =
        ByName(view.sliced(first + 1, second - first - 1), AllOutlets, OutletName);
    const std::optional<Outcome> outcome =
        ByName(view.sliced(second + 1, third - second - 1), AllOutcomes, OutcomeName);
    // One bad field drops the whole line, and `event` is left unchanged.
    if (!when.isValid() || !outlet || !outcome)
        return false;
    event = {when, *outlet, *outcome, Unescaped(view.sliced(third + 1))};
    return true;
}

bool HealthLogFile::Rotate() {
    // The oldest file is removed first, then files shift up from the highest index down, so no
    // rename lands on a file not yet moved. With 3 files: .2 is removed, .1 becomes .2, and the
    // current file becomes .1.
    QFile::remove(FilePath(m_files - 1));
    for (int index = m_files - 2; index >= 0; --index) {
        if (QFileInfo::exists(FilePath(index)) &&
            !QFile::rename(FilePath(index), FilePath(index + 1))) {
            m_error = QStringLiteral("cannot rename %1").arg(FilePath(index));
            return false;
        }
    }
    return true;
}

bool HealthLogFile::Append(const HealthEvent &event) {
    m_error.clear();
    // The line is encoded before any file work, so the size limit is checked in UTF-8 bytes.
    const QByteArray line = (LineOf(event) + u'\n').toUtf8();
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("cannot make the folder %1").arg(m_folder);
        return false;
    }
    const QFileInfo current(Path());
    // An empty or missing file is never rotated, so a single line longer than maxBytes still goes
    // into a fresh file.
    if (current.exists() && current.size() > 0 && current.size() + line.size() > m_maxBytes) {
        if (!Rotate())
            return false;
    }
    QFile file(Path());
    // A short write or a failed flush is reported along with the file's path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() ||
        !file.flush()) {
        m_error = QStringLiteral("%1: %2").arg(Path(), file.errorString());
        return false;
    }
    return true;
}

QList<HealthEvent> HealthLogFile::ReadAll() const {
    QList<HealthEvent> events;
    // Oldest file first, so the events come back in the order they were written.
    for (int index = m_files - 1; index >= 0; --index) {
        QFile file(FilePath(index));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each file is at most MaxBytes (one line may pass it); a file grown
        // far larger by hand is read only up to its last MaxBytes × 2.
        if (file.size() > m_maxBytes * 2)
            file.seek(file.size() - m_maxBytes * 2);
        // The final newline leaves an empty last piece; it has no tabs and fails ParseLine.
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &bytes : lines) {
            HealthEvent event;
            if (ParseLine(QString::fromUtf8(bytes), event))
                events.append(std::move(event));
        }
    }
    return events;
}
