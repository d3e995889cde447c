#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

// One running copy per settings file: two copies on one Settings.ini would
// both publish and each overwrite the other's settings when it closes. The
// lock is the file "<settings file>.lock" beside the file itself (symbolic
// links followed, so every name of one file shares one lock), held while the
// program runs; a lock left by a process that no longer runs is taken over.
class InstanceLock {
public:
    explicit InstanceLock(const QString &settingsPath);
    ~InstanceLock();

    // Takes the lock. Nothing when this process holds it now; otherwise why
    // not, and the program must not start: "Oravine is already running with
    // <path> (process N)." or, when no lock file can be made in the folder,
    // a text naming that folder and the reason.
    std::optional<QString> Take();

    // The process that holds the lock of `settingsPath` and still runs, or
    // nothing: the copy that a changed file must be told about.
    static std::optional<qint64> RunningHolder(const QString &settingsPath);

    // The settings file's own path, with every symbolic link resolved, also
    // when the file (or the link's target) does not exist yet.
    static QString CanonicalPath(const QString &settingsPath);

private:
    QString m_settingsPath;
    std::unique_ptr<QLockFile> m_lock;
};
