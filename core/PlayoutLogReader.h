#pragma once

#include "LogText.h"
#include "PlaylistEntry.h"
#include "ReplaceList.h"
#include "SizeLimits.h"

#include <QFile>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <memory>

// Durations are compared exactly, in units of 100 ns.
inline constexpr qint64 TicksPerSecond = 10'000'000;

// A duration picker's time of day (hours, minutes, whole seconds) as ticks.
// An invalid time counts as zero.
qint64 TicksFromTime(const QTime &time);

// "The playout log "<full path>" is too large: <size> bytes, above the limit of
// <limit> bytes".
QString LogTooLargeMessage(const QString &fullPath, qint64 size, qint64 limit);

// "The replacement rules in "Replace:" make the <field> on line <n> longer than
// <limit> characters, the limit for one field".
QString FieldTooLongMessage(const char *fieldName, qsizetype line, qsizetype limit);

// What keeps the playout log at `path` from being read, in the few words its
// light shows: "not found", "is a folder", "cannot be read", or empty when it
// can be opened.
QString LogPathProblem(const QString &path);

// One pass over one playout log. Load reads the file; Next produces the songs
// one at a time, decoding and cutting each line once, without copies. Both
// throw OravineError with the text the user sees, as the playout log's
// failure (a bad song line named by Line()); entries produced before a
// failure stay valid, and after a failure Next returns false.
//
// The bytes of a long log are given back to the system as the pass moves on.
// With onlyFirst the file is read only as far as the first song that passes
// (a file with the UTF-8 mark is still read whole: a broken byte anywhere in
// it fails the pass).
class PlayoutLogReader {
public:
    // limits.logBytes and limits.fieldChars apply; see SizeLimits. A log
    // without a byte-order mark is read in codePage.
    PlayoutLogReader(QString replaceList, qint64 minimumDurationTicks, bool onlyFirst,
                     const SizeLimits &limits = SizeLimits(), CodePage codePage = CodePage());
    ~PlayoutLogReader();

    // Reads the whole file (a relative path against the current directory), or
    // with onlyFirst its start. Throws "Cannot open file "<full path>".
    // <system error text>" when it cannot be opened or read, the UTF-8 mapping
    // error for a broken UTF-8 file, and LogTooLargeMessage for a file above
    // limits.logBytes (checked before anything is read, and again while
    // reading a file that grows meanwhile).
    void Load(const QString &path);

    // Fills entry with the next song that passes the duration check and returns
    // true, or returns false when the pass is over. Throws "Invalid Timespan
    // format" or "Timespan element too long" for a bad duration text, and
    // FieldTooLongMessage when the replacement rules would make a field longer
    // than limits.fieldChars; the pass ends there.
    bool Next(PlaylistEntry &entry);
    // Next without copies: song holds views into the reader, valid until its
    // next call.
    bool Next(SongView &song);

private:
    QStringView Replace(QStringView field, const char *fieldName, ReplaceRules::Work &work,
                        const ReplaceRules::Scan *scan) const;
    // Reads on until the line that starts at pos is whole in m_text.
    void EnsureLine(qsizetype pos);
    void ReadMore();

    QString m_path;
    ReplaceRules m_rules;
    ReplaceRules::Scan m_barless;  // of "00:00", the duration of a line without bars
    ReplaceRules::Scan m_lineScan; // of the line being cut
    bool m_byteUnits = true;       // an ASCII byte of the log is a character
    bool m_rulesInsertPercent = false;
    std::array<ReplaceRules::Work, 3> m_work; // artist, title, duration
    QString m_lineText;                       // holds the line being cut
    std::unique_ptr<QFile> m_file;            // open while a start of it is read
    qint64 m_read = 0;                        // bytes read of m_file
    SizeLimits m_limits;
    CodePage m_codePage;
    qint64 m_minimumTicks;
    bool m_onlyFirst;
    LogText m_text;
    qsizetype m_pos = 0;  // start of the current line in m_text
    qsizetype m_line = 1; // its number, counted from 1, for messages
    bool m_playedSide = true;
    bool m_finished = true; // until a log is loaded
};
