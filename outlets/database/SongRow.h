#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// One row of the `playlist` table: the local date and time of day the song went
// on air (whole seconds) and its two texts (never null).
struct SongRow {
    QDate Date;
    QTime Hour;
    QString Artist;
    QString Title;

    friend bool operator==(const SongRow &, const SongRow &) = default;
};

// A row waiting in the local queue. Unanswered: an INSERT of it was sent and no
// answer came back, so the server may hold it already.
struct QueuedSongRow {
    qint64 Id = 0;
    SongRow Row;
    bool Unanswered = false;
};
