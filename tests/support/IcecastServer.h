#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

// A throw-away Icecast 2 server (/usr/bin/icecast2) for tests and benchmarks:
// a private configuration in a temporary folder, listening on 127.0.0.1 at a
// free port, logging to our pipe. Icecast refuses to run as root, so as root
// it is told to change to nobody:nogroup once its port is bound. A small shell
// watches our end of a pipe and stops the server when we close it or die, so
// no server outlives a run. It knows the mount ConfiguredMount (without a
// source until one connects); any other mount exists only while a source is on it.
class IcecastServer {
public:
    static constexpr const char *SourcePassword = "Src-Pass_4x";
    static constexpr const char *AdminUser = "radioadmin";
    static constexpr const char *AdminPassword = "Adm-Pass_9w";
    static constexpr const char *ConfiguredMount = "/configured";

    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer &) = delete;
    IcecastServer &operator=(const IcecastServer &) = delete;

    // Writes the configuration, starts the server and waits until it accepts
    // connections. False with the reason (and the server's output) in *error.
    bool Start(QString *error = nullptr);
    void Stop();
    quint16 Port() const { return m_port; }

    // Connects a source to `mount` as user "source" (an HTTP PUT) and keeps
    // sending silent MP3 frames to it from a thread of its own until
    // DisconnectSource() or Stop(). Icecast applies a new title when the next
    // frames arrive, so the stream must keep flowing.
    bool ConnectSource(const QString &mount, QString *error = nullptr);
    void DisconnectSource(const QString &mount);

    // The title the server shows for `mount` in /status-json.xsl, numeric
    // character references (which Icecast writes for what an MP3 stream's
    // ISO 8859-1 titles cannot hold) decoded; nullopt while the mount has no
    // source or holds no title.
    std::optional<QString> Title(const QString &mount) const;

    // Waits up to `timeoutMs` for Title(mount) to equal `expected`; returns
    // the last title seen (or nullopt).
    std::optional<QString> WaitForTitle(const QString &mount, const QString &expected,
                                        int timeoutMs = 5000) const;

private:
    struct Source {
        int fd = -1;
        std::atomic<bool> stop{false};
        std::thread thread;
    };
    bool Fail(QString *error, const QString &reason);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    std::map<QString, std::unique_ptr<Source>> m_sources;
};
