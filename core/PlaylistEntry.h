#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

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

// The same song without copies: views into the reader's buffers, valid until
// the reader's next call.
struct SongView {
    QStringView artist;
    QStringView title;
    QStringView durationText;
    EntryRole role = EntryRole::Current;
    // Known to hold no "%" (the renderer then need not look).
    bool noPercent = false;
    // The same fields as the log's bytes, when they are the bytes the code
    // page writes for them (a log in a one-byte code page, the field as the
    // log has it); null views otherwise.
    QByteArrayView artistBytes = {};
    QByteArrayView titleBytes = {};
    QByteArrayView durationBytes = {};
};
