#pragma once

#include <QString>

// Where a song line stands in the playout log.
enum class EntryRole { Current, Played, Upcoming };

// One song of the playout log that passed the duration check, its fields
// already through the replacement rules.
struct PlaylistEntry {
    QString Artist;
    QString Title;
    QString DurationText;
    EntryRole Role = EntryRole::Current;
};
