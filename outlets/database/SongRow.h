#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// One row of the `playlist` table: the local date and time of day the song went
// on air (whole seconds) and its two texts (never null).
struct SongRow {
    QDate date;
    QTime hour;
    QString artist;
    QString title;

    friend bool operator==(const SongRow &, const SongRow &) = default;
};

// A row waiting in the local queue. unanswered: an INSERT of it was sent and no
// answer came back, so the server may hold it already.
struct QueuedSongRow {
    qint64 id = 0;
    SongRow row;
    bool unanswered = false;
};
