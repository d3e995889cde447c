#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

// One running copy per settings file: two copies on one Settings.ini would
// both publish and each overwrite the other's settings when it closes. The
// lock is the file "<settings file>.lock" beside it, held while the program
// runs; a lock left by a process that no longer runs is taken over.
class InstanceLock {
public:
    explicit InstanceLock(const QString &settingsPath);
    ~InstanceLock();

    // Takes the lock. Nothing when this process holds it now (or when the
    // folder does not let a lock be made: then the settings cannot be saved
    // there either, and refusing to run would help nobody); otherwise
    // "Oravine is already running with <path> (process N)."
    std::optional<QString> Take();

private:
    QString m_settingsPath;
    std::unique_ptr<QLockFile> m_lock;
};
