#include "PlayoutLogReader.h"

#include "DurationText.h"
#include "OravineError.h"
#include "SongLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

qint64 TicksFromTime(const QTime &time) {
    if (!time.isValid())
        return 0;
    return (time.hour() * 3600LL + time.minute() * 60LL + time.second()) * TicksPerSecond;
}

QString LogTooLargeMessage(const QString &fullPath, qint64 size, qint64 limit) {
    return QStringLiteral(
               "The playout log \"%1\" is too large: %2 bytes, above the limit of %3 bytes")
        .arg(fullPath)
        .arg(size)
        .arg(limit);
}

QString FieldTooLongMessage(const char *fieldName, qsizetype line, qsizetype limit) {
    return QStringLiteral("The replacement rules in \"Replace:\" make the %1 on line %2 longer "
                          "than %3 characters, the limit for one field")
        .arg(QLatin1String(fieldName))
        .arg(line)
        .arg(limit);
}

PlayoutLogReader::PlayoutLogReader(QString replaceList, qint64 minimumDurationTicks, bool onlyFirst,
                                   const SizeLimits &limits, CodePage codePage)
    : m_rules(replaceList)
    , m_limits(limits)
    , m_codePage(std::move(codePage))
    , m_minimumTicks(minimumDurationTicks)
    , m_onlyFirst(onlyFirst) {}

namespace {

QString FullPath(const QString &path) {
    return path.isEmpty() ? QString()
                          : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void ThrowOpenError(const QString &path, const QString &systemText) {
    const QString problem = LogPathProblem(path);
    throw OravineError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(FullPath(path), systemText),
        Outlet::PlayoutLog, problem.isEmpty() ? QStringLiteral("cannot be read") : problem);
}

[[noreturn]] void ThrowTooLarge(const QString &path, qint64 size, qint64 limit) {
    throw OravineError(LogTooLargeMessage(FullPath(path), size, limit), Outlet::PlayoutLog,
                       QStringLiteral("too large"));
}

// Reads the whole file, but never more than limit bytes: the size is checked
// before anything is read, and a file that grows while it is read (a playout
// system appending) is caught at limit + 1 bytes.
QByteArray ReadBounded(QFile &file, const QString &path, qint64 limit) {
    const qint64 size = file.size();
    if (size > limit)
        ThrowTooLarge(path, size, limit);
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qint64 used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit)
                ThrowTooLarge(path, file.size(), limit);
            bytes.resize(std::min(limit + 1, std::max<qint64>(used * 2, 4096)));
        }
        const qint64 got = file.read(bytes.data() + used, bytes.size() - used);
        if (got < 0)
            ThrowOpenError(path, file.errorString());
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}

} // namespace

void PlayoutLogReader::Load(const QString &path) {
    m_finished = true;
    m_text = LogText();

    // Qt reports a directory in its own words; the user gets the system's.
    if (QFileInfo(path).isDir())
        ThrowOpenError(path, qt_error_string(EISDIR));
    if (path.isEmpty())
        ThrowOpenError(path, qt_error_string(ENOENT));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowOpenError(path, file.errorString());
    QByteArray bytes = ReadBounded(file, path, m_limits.logBytes);
    file.close();

    try {
        m_text = LogText(std::move(bytes), m_codePage);
    } catch (const OravineError &error) {
        throw OravineError(error.Message(), Outlet::PlayoutLog);
    }
    m_pos = m_text.Begin();
    m_line = 1;
    m_playedSide = true;
    m_finished = false;
}

QString PlayoutLogReader::Replace(const QString &field, const char *fieldName) const {
    std::optional<QString> replaced = m_rules.Apply(field, m_limits.fieldChars);
    if (!replaced)
        throw OravineError(FieldTooLongMessage(fieldName, m_line - 1, m_limits.fieldChars),
                           Outlet::PlayoutLog, {}, m_line - 1);
    return std::move(*replaced);
}

bool PlayoutLogReader::Next(PlaylistEntry &entry) {
    while (!m_finished) {
        // A run of blank lines switches between played and upcoming songs once.
        if (m_text.IsBlank(m_pos)) {
            m_playedSide = !m_playedSide;
            while (m_text.IsBlank(m_pos)) {
                m_pos = m_text.NextLine(m_pos);
                ++m_line;
            }
        }
        if (m_text.AtEnd(m_pos)) {
            m_finished = true;
            break;
        }

        const bool firstLine = m_pos == m_text.Begin();
        const qsizetype lineEnd = m_text.LineEnd(m_pos);
        const SongFields fields = CutSongLine(m_text.Decode(m_pos, lineEnd));
        m_pos = m_text.NextLine(lineEnd);
        ++m_line;

        PlaylistEntry song;
        qint64 ticks = 0;
        try {
            song.Artist = Replace(fields.artist, "artist");
            song.Title = Replace(fields.title, "title");
            song.DurationText = Replace(fields.durationText, "duration");
            ticks = DurationTicks(song.DurationText);
        } catch (const OravineError &error) {
            m_finished = true; // no later line is read
            if (error.Where() != Outlet::Window)
                throw;
            // A duration that does not read: the light names its line.
            throw OravineError(error.Message(), Outlet::PlayoutLog,
                               QStringLiteral("line %1: %2").arg(m_line - 1).arg(error.Message()),
                               m_line - 1);
        }
        if (m_minimumTicks > ticks)
            continue;

        if (!m_playedSide)
            song.Role = EntryRole::Upcoming;
        else
            song.Role = firstLine ? EntryRole::Current : EntryRole::Played;
        if (m_onlyFirst)
            m_finished = true;
        entry = std::move(song);
        return true;
    }
    // The pass is over: the file's bytes are not needed while the output of a
    // long log is published.
    m_text = LogText();
    return false;
}

QString LogPathProblem(const QString &path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("not found");
    if (info.isDir())
        return QStringLiteral("is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    return QString();
}
