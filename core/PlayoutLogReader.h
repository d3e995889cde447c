#pragma once

#include "PlaylistEntry.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

// Durations are compared exactly, in units of 100 ns.
inline constexpr qint64 TicksPerSecond = 10'000'000;

// A duration picker's time of day (hours, minutes, whole seconds) as ticks.
qint64 TicksFromTime(const QTime &time);

// Applies the replacement rules (one rule a line: from-text "||" to-text) to
// one text, rule by rule, matching letters without regard to case.
QString ApplyReplaceList(const QString &text, const QString &rules);

// One pass over one playout log. Load reads and decodes the whole file; Next
// produces the songs one at a time. Both throw OravineError with the text the
// user sees; entries produced before a failure stay valid.
class PlayoutLogReader {
public:
    PlayoutLogReader(QString replaceList, qint64 minimumDurationTicks, bool onlyFirst);

    void Load(const QString &path);
    bool Next(PlaylistEntry &entry);

private:
    QString m_rules;
    qint64 m_minimumTicks;
    bool m_onlyFirst;
    QStringList m_lines;
    qsizetype m_index = 0;
    bool m_playedSide = true;
    bool m_finished = false;
};
