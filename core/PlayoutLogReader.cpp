#include "PlayoutLogReader.h"

#include "DurationText.h"
#include "OravineError.h"
#include "SongLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    , m_onlyFirst(onlyFirst) {
    m_rules.ScanText(u"00:00", m_barless);
    m_rulesInsertPercent = m_rules.InsertsPercent();
}

PlayoutLogReader::~PlayoutLogReader() = default;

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

// How much of the file a pass for the first song reads at a time: a playout
// log's first song is in its first line.
constexpr qint64 StartBytes = 64 * 1024;

// Up to `want` bytes at the file's position (fewer only at its end).
QByteArray ReadUpTo(QFile &file, const QString &path, qint64 want) {
    QByteArray bytes(want, Qt::Uninitialized);
    qint64 used = 0;
    while (used < want) {
        const qint64 got = file.read(bytes.data() + used, want - used);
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
    m_file.reset();

    // Qt reports a directory in its own words; the user gets the system's.
    if (QFileInfo(path).isDir())
        ThrowOpenError(path, qt_error_string(EISDIR));
    if (path.isEmpty())
        ThrowOpenError(path, qt_error_string(ENOENT));

    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        ThrowOpenError(path, file->errorString());

    if (m_onlyFirst) {
        const qint64 size = file->size();
        if (size > m_limits.logBytes)
            ThrowTooLarge(path, size, m_limits.logBytes);
        const qint64 want = std::min(StartBytes, m_limits.logBytes + 1);
        QByteArray start = ReadUpTo(*file, path, want);
        if (start.size() > m_limits.logBytes) // it grew since its size was read
            ThrowTooLarge(path, file->size(), m_limits.logBytes);
        const bool whole = start.size() < want;
        // Whether a file with the UTF-8 mark can be read at all is only known
        // once all of it has been looked at.
        if (!whole && start.startsWith("\xEF\xBB\xBF")) {
            file->seek(0);
            start = ReadBounded(*file, path, m_limits.logBytes);
            m_text = LogText(std::move(start), m_codePage);
        } else {
            m_read = start.size();
            m_text = LogText(std::move(start), m_codePage, whole);
            if (!m_text.Complete())
                m_file = std::move(file);
        }
    } else {
        QByteArray bytes = ReadBounded(*file, path, m_limits.logBytes);
        file->close();
        m_text = LogText(std::move(bytes), m_codePage);
    }
    m_byteUnits =
        m_text.Encoding() != LogEncoding::Utf16LE && m_text.Encoding() != LogEncoding::Utf16BE;
    m_path = path;
    m_pos = m_text.Begin();
    m_line = 1;
    m_playedSide = true;
    m_finished = false;
}

void PlayoutLogReader::ReadMore() {
    // Twice as much each time, so a first song far down costs its distance once.
    const qint64 want = std::max(StartBytes, m_read);
    QByteArray more = ReadUpTo(*m_file, m_path, want);
    m_read += more.size();
    if (m_read > m_limits.logBytes)
        ThrowTooLarge(m_path, m_file->size(), m_limits.logBytes);
    m_text.Append(more, more.size() < want);
    if (m_text.Complete())
        m_file.reset();
}

void PlayoutLogReader::EnsureLine(qsizetype pos) {
    while (!m_text.Complete() && !m_text.LineIsWhole(m_text.LineEnd(pos)))
        ReadMore();
}

QStringView PlayoutLogReader::Replace(QStringView field, const char *fieldName,
                                      ReplaceRules::Work &work,
                                      const ReplaceRules::Scan *scan) const {
    const std::optional<QStringView> replaced =
        m_rules.Apply(field, m_limits.fieldChars, work, scan);
    if (!replaced)
        throw OravineError(FieldTooLongMessage(fieldName, m_line - 1, m_limits.fieldChars),
                           Outlet::PlayoutLog, {}, m_line - 1);
    return *replaced;
}

bool PlayoutLogReader::Next(PlaylistEntry &entry) {
    SongView song;
    if (!Next(song))
        return false;
    entry.Artist = song.artist.toString();
    entry.Title = song.title.toString();
    entry.DurationText = song.durationText.toString();
    entry.Role = song.role;
    return true;
}

bool PlayoutLogReader::Next(SongView &song) {
    try {
        while (!m_finished) {
            // A run of blank lines switches between played and upcoming songs once.
            EnsureLine(m_pos);
            if (m_text.IsBlank(m_pos)) {
                m_playedSide = !m_playedSide;
                do {
                    m_pos = m_text.NextLine(m_pos);
                    ++m_line;
                    EnsureLine(m_pos);
                } while (m_text.IsBlank(m_pos));
            }
            if (m_text.AtEnd(m_pos)) {
                m_finished = true;
                break;
            }

            const bool firstLine = m_pos == m_text.Begin();
            const qsizetype lineStart = m_pos;
            const qsizetype lineEnd = m_text.LineEnd(m_pos);
            const QStringView lineText = m_text.DecodeView(m_pos, lineEnd, m_lineText);
            m_pos = m_text.NextLine(lineEnd);
            ++m_line;

            // The fields are cut out of the line, so the rules that apply in
            // them are among those that apply in the line (the duration of a
            // line without bars is text of its own).
            const SongFieldViews fields = CutSongLineViews(lineText);
            // A line of ASCII bytes is the same units in every encoding but
            // UTF-16: looked at eight bytes at a time.
            ReplaceRules::Scan &line = m_lineScan;
            if (!m_byteUnits || !m_rules.ScanAscii(m_text.Bytes(lineStart, lineEnd), line))
                m_rules.ScanText(lineText, line);
            QStringView artist = fields.artist, title = fields.title,
                        duration = fields.durationText;
            if (line.Any()) {
                artist = Replace(fields.artist, "artist", m_work[0], &line);
                title = Replace(fields.title, "title", m_work[1], &line);
            }
            if (fields.barless ? m_barless.Any() : line.Any())
                duration = Replace(fields.durationText, "duration", m_work[2],
                                   fields.barless ? &m_barless : &line);
            // What lies before this line is never read again.
            m_text.Discard(lineStart);
            if (m_minimumTicks > DurationTicks(duration))
                continue;

            song.artist = artist;
            song.title = title;
            song.durationText = duration;
            // In a log of one-byte units only the byte of "%" reads as "%".
            song.noPercent =
                !m_rulesInsertPercent &&
                !(m_byteUnits ? std::memchr(m_text.Bytes(lineStart, lineEnd).data(), '%',
                                            size_t(lineEnd - lineStart)) != nullptr
                              : lineText.contains(u'%'));
            // A field the rules left as the line has it is these bytes of the
            // log, one byte a character.
            const bool givesBack = m_text.GivesBack(lineStart, lineEnd);
            const auto bytesOf = [&](QStringView field) {
                if (!givesBack || field.data() < lineText.data() ||
                    field.data() > lineText.data() + lineText.size())
                    return QByteArrayView();
                const qsizetype from = lineStart + (field.data() - lineText.data());
                return m_text.Bytes(from, from + field.size());
            };
            song.artistBytes = bytesOf(artist);
            song.titleBytes = bytesOf(title);
            song.durationBytes = fields.barless && duration.data() == fields.durationText.data()
                                     ? QByteArrayView("00:00")
                                     : bytesOf(duration);
            if (!m_playedSide)
                song.role = EntryRole::Upcoming;
            else
                song.role = firstLine ? EntryRole::Current : EntryRole::Played;
            if (m_onlyFirst)
                m_finished = true;
            return true;
        }
    } catch (const OravineError &error) {
        m_finished = true; // no later line is read
        m_text = LogText();
        m_file.reset();
        if (error.Where() != Outlet::Window)
            throw;
        // A duration that does not read: the light names its line.
        throw OravineError(error.Message(), Outlet::PlayoutLog,
                           QStringLiteral("line %1: %2").arg(m_line - 1).arg(error.Message()),
                           m_line - 1);
    } catch (...) {
        m_finished = true;
        m_text = LogText();
        m_file.reset();
        throw;
    }
    // The pass is over: the file's bytes are not needed while the output of a
    // long log is published.
    m_text = LogText();
    m_file.reset();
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
