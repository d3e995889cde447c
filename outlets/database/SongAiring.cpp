#include "SongAiring.h"

bool IsSameAiring(const std::optional<SongAiring> &last, const QString &artist,
                  const QString &title, const QDateTime &now) {
    if (!last || last->Duration.count() <= 0 || !last->Start.isValid() || !now.isValid())
        return false;
    if (last->Artist != artist || last->Title != title)
        return false;
    const qint64 elapsed = last->Start.msecsTo(now);
    return elapsed >= 0 && elapsed < last->Duration.count();
}
