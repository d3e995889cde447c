/*
 * Tells whether the song now on air continues the last stored airing: same artist and title, and
 * still within its known duration.
 */
#include "SongAiring.h"

bool IsSameAiring(const std::optional<SongAiring> &last, const QString &artist,
                  const QString &title, const QDateTime &now) {
    if (!last || last->duration.count() <= 0 || !last->start.isValid() || !now.isValid())
        return false;
    if (last->artist != artist || last->title != title)
        return false;
    const qint64 elapsed = last->start.msecsTo(now);
    return elapsed >= 0 && elapsed < last->duration.count();
}
