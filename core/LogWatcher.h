#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <optional>

// Notices changes of the playout log as they happen, so a cycle can start
// within moments instead of at the next tick of the refresh timer.
//
// It watches the log and its folder (inotify through QFileSystemWatcher) and
// emits Changed() once a burst of changes has gone quiet for the settle time:
// a playout system may write the log in several writes, or write a new file
// and rename it over the old one, and each of those should start one cycle,
// not several. A write that is plainly finished - the writer closed the log,
// or a file was renamed onto its name - needs only the short
// FinishedSettleMs of quiet (enough to merge the rename's own events); a
// write still open waits for the full settle time. Covered: writes in place, replacement by rename,
// deletion and re-creation, creation of a log that was missing (also in a folder that is created
// later). Changes to other files of the folder are ignored: after the quiet period Changed() is
// emitted only when the log's identity, size or last-write time differs from when it was last
// emitted (or from when the path was set or the watcher enabled).
//
// Wiring (the owner's side, the engine):
//   - one LogWatcher for the owner's life, on the main thread (it needs the
//     event loop); SetPath from the LogFilePath setting whenever it changes,
//     SetEnabled from the WatchLog setting;
//   - connect Changed() to a timer cycle (RefreshPlaylist with ForceUpload
//     false): the last-write-time gate still decides whether to publish, and
//     "Refresh, int:" 00:00 (nothing publishes by itself) should leave the
//     watcher disabled too;
//   - keep the refresh timer running as the fallback: network file systems do
//     not report changes made by other machines, and inotify has a per-user
//     limit of watches (IsWatching() tells whether the log is watched).
class LogWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultSettleMs = 150;
    static constexpr int FinishedSettleMs = 30;
    // However long the changes go on, Changed() comes at the latest this many
    // settle times after the first change of a burst, so a log rewritten more
    // often than the settle time still gets published.
    static constexpr int MaxSettleTimes = 20;

    explicit LogWatcher(QObject *parent = nullptr);
    ~LogWatcher() override;

    // The log to watch; a relative path is taken against the current directory
    // now. An empty path watches nothing. Setting another path takes that
    // log's present state as the reference and cancels a pending Changed();
    // the same path again changes nothing.
    void SetPath(const QString &path);
    QString Path() const { return m_path; }

    // Disabled, nothing is watched and nothing is emitted; enabling takes the
    // log's present state as the reference. Enabled by default.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }

    // Quiet time after the last change before Changed() (at least 1 ms); a
    // finished write waits the shorter of this and FinishedSettleMs.
    void SetSettleTime(int ms);
    int SettleTime() const { return m_settleMs; }

    // Whether the log itself (not only its folder) is under watch now: false
    // while the log is missing, while disabled, or when the system refused the
    // watch (inotify limit); the refresh timer then has to catch changes.
    bool IsWatching() const;

Q_SIGNALS:
    // The log changed (see above). Emitted from the event loop, never from
    // inside SetPath or SetEnabled.
    void Changed();

private:
    // What tells one state of the log from another; nothing for a missing log.
    struct Snapshot {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const Snapshot &) const = default;
    };
    static std::optional<Snapshot> Take(const QString &path);

    void Rearm();
    // Points the finished-write watch at `folder` (empty: none).
    void WatchFinishedWrites(const QString &folder);
    void OnEvent();
    void OnFinishedWrites();
    void OnSettled();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_deadline;
    QString m_path;
    bool m_enabled = true;
    int m_settleMs = DefaultSettleMs;
    std::optional<Snapshot> m_reference; // the log when Changed() was last due
    std::optional<Snapshot> m_watched;   // the file the file watch is on
    // The log as a finished write left it: the file watch's own report of
    // that write, arriving later, must not stretch the quiet time again.
    std::optional<Snapshot> m_finished;

    // inotify of the folder for the two events QFileSystemWatcher does not
    // pass on: the log closed after writing, and a file renamed onto it.
    int m_inotify = -1;
    int m_finishedWatch = -1;
    QString m_finishedFolder;
    QSocketNotifier *m_finishedNotifier = nullptr;
};
