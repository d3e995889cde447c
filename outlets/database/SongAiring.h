#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// The song the last row was stored for: when it went on air and how long it
// lasts (zero or less when unknown).
struct SongAiring {
    QString artist;
    QString title;
    QDateTime start;
    std::chrono::milliseconds duration{0};
};

// True when the song found on air at `now` is still the airing `last` has a row
// for: the same artist and title (exactly), and less time than its duration has
// passed since it started. An unknown duration, no last airing, or a clock that
// went back never count as the same airing, so a row is kept rather than lost.
bool IsSameAiring(const std::optional<SongAiring> &last, const QString &artist,
                  const QString &title, const QDateTime &now);
