#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class SettingsStore;

// The playlist as the next upload would publish it, made from the playout log
// and the settings as they stand, with nothing sent anywhere: no upload, no
// title update, no database row, no preview file, no log time kept.
struct RenderResult {
    // Empty when it was made; otherwise why not, as the window would say it.
    QString error;
    // The entries, and their text in the code page (the bytes uploaded).
    QStringList output;
    QByteArray bytes;
    // The name it would get on the FTP server.
    QString remoteName;
};
RenderResult RenderPlaylist(const SettingsStore &settings);

// oravine --render [FILE]: the bytes to `file`, or to standard output when it
// is empty. Returns the exit code (1 when the log cannot be read or rendered,
// or the file cannot be written).
int RenderCommand(const QString &settingsPath, const QString &file);
