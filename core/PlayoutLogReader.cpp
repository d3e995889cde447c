#include "PlayoutLogReader.h"

#include "DurationText.h"
#include "OravineError.h"
#include "SongLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

qint64 TicksFromTime(const QTime &time) {
    if (!time.isValid())
        return 0;
    return (time.hour() * 3600LL + time.minute() * 60LL + time.second()) * TicksPerSecond;
}

PlayoutLogReader::PlayoutLogReader(QString replaceList, qint64 minimumDurationTicks, bool onlyFirst)
    : m_rules(replaceList)
    , m_minimumTicks(minimumDurationTicks)
    , m_onlyFirst(onlyFirst) {}

namespace {

[[noreturn]] void ThrowOpenError(const QString &path, const QString &systemText) {
    const QString fullPath =
        path.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    throw OravineError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, systemText));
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
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowOpenError(path, file.errorString());
    file.close();

    m_text = LogText(std::move(bytes));
    m_pos = m_text.Begin();
    m_playedSide = true;
    m_finished = false;
}

bool PlayoutLogReader::Next(PlaylistEntry &entry) {
    while (!m_finished) {
        // A run of blank lines switches between played and upcoming songs once.
        if (m_text.IsBlank(m_pos)) {
            m_playedSide = !m_playedSide;
            while (m_text.IsBlank(m_pos))
                m_pos = m_text.NextLine(m_pos);
        }
        if (m_text.AtEnd(m_pos)) {
            m_finished = true;
            break;
        }

        const bool firstLine = m_pos == m_text.Begin();
        const qsizetype lineEnd = m_text.LineEnd(m_pos);
        const SongFields fields = CutSongLine(m_text.Decode(m_pos, lineEnd));
        m_pos = m_text.NextLine(lineEnd);

        PlaylistEntry song;
        song.Artist = m_rules.Apply(fields.Artist);
        song.Title = m_rules.Apply(fields.Title);
        song.DurationText = m_rules.Apply(fields.DurationText);
        qint64 ticks = 0;
        try {
            ticks = DurationTicks(song.DurationText);
        } catch (const OravineError &) {
            m_finished = true; // no later line is read
            throw;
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
