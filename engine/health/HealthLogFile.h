#pragma once

#include "HealthEvent.h"

#include <QList>
#include <QString>

// The history as a plain text file, one event a line:
//   2026-12-17T08:16:07.000+01:00<TAB>FTP<TAB>failed<TAB>Error, can't connect…
// Backslash, tab, CR and LF in a text are written as \\, \t, \r and \n,
// every other control character (ESC, BEL, DEL, ...) as \xHH. The
// file is "history.log" in its folder; when a line would take it past
// MaxBytes it becomes "history.log.1" (the older ones move up, the oldest of
// Files is deleted), so the history on disk never passes Files × MaxBytes.
class HealthLogFile {
public:
    // 1 MiB holds about ten thousand results, days of a busy station; three
    // files keep the latest of them without letting the folder grow.
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    static constexpr int DefaultFiles = 3;

    explicit HealthLogFile(QString folder, qint64 maxBytes = DefaultMaxBytes,
                           int files = DefaultFiles);

    // $XDG_STATE_HOME/oravine, or ~/.local/state/oravine when it is not set.
    static QString DefaultFolder();

    QString Path() const;

    // Appends one line, rotating first when needed; creates the folder. False
    // with ErrorText() set when the line could not be written.
    bool Append(const HealthEvent &event);
    QString ErrorText() const { return m_error; }

    // Every readable event of all the files, oldest first. Lines that cannot be
    // read (cut off by a crash, edited by hand) are skipped.
    QList<HealthEvent> ReadAll() const;

    // One event as its line (without the line break), and back.
    static QString LineOf(const HealthEvent &event);
    static bool ParseLine(const QString &line, HealthEvent &event);

private:
    QString FilePath(int index) const;
    bool Rotate();

    QString m_folder;
    qint64 m_maxBytes;
    int m_files;
    QString m_error;
};
