/*
 * Runs icecast2 under a watchdog shell for tests. Start() writes a configuration into a fresh
 * temporary folder, launches the shell and polls the loopback port until it accepts connections.
 * ConnectSource() opens an HTTP PUT source per mount and feeds it silent MP3 frames from its own
 * thread, kept in m_sources until DisconnectSource() or Stop(). Title() and WaitForTitle() read
 * the server's JSON status page over separate short connections. Stop() ends all sources before
 * the server, and Fail() reads the captured output before Stop() deletes the folder.
 */
#include "IcecastServer.h"

#include "LoopbackPort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The server, and beside it a watcher that stops it once our end of the
// shell's stdin closes (also when the test process dies: the kernel closes the
// pipe then). The shell ends with the server.
constexpr const char *Watchdog = "exec 3<&0\n"
                                 "/usr/bin/icecast2 -c \"$0\" </dev/null 3<&- & server=$!\n"
                                 "{ cat <&3 >/dev/null; kill $server 2>/dev/null; } &\n"
                                 "exec 3<&-\n"
                                 "wait $server\n";

// Builds icecast.xml for one port. The class's passwords and configured mount are put in by a
// single multi-argument arg() call, so a '%' inside any value is not taken as a further
// placeholder. As effective uid 0 a changeowner block fills %6; otherwise %6 becomes empty.
QString Config(quint16 port) {
    const bool root = ::geteuid() == 0;
    return QStringLiteral("<icecast>\n"
                          "  <location>test</location><admin>test@example.invalid</admin>\n"
                          "  <limits><clients>50</clients><sources>8</sources>"
                          "<queue-size>524288</queue-size><client-timeout>30</client-timeout>"
                          "<header-timeout>15</header-timeout><source-timeout>10</source-timeout>"
                          "<burst-size>0</burst-size></limits>\n"
                          "  <authentication><source-password>%1</source-password>"
                          "<admin-user>%2</admin-user><admin-password>%3</admin-password>"
                          "</authentication>\n"
                          "  <hostname>127.0.0.1</hostname>\n"
                          "  <listen-socket><port>%4</port><bind-address>127.0.0.1</bind-address>"
                          "</listen-socket>\n"
                          "  <mount><mount-name>%5</mount-name></mount>\n"
                          "  <fileserve>1</fileserve>\n"
                          "  <paths><basedir>/usr/share/icecast2</basedir><logdir>/tmp</logdir>"
                          "<webroot>/usr/share/icecast2/web</webroot>"
                          "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
                          "  <logging><accesslog>-</accesslog><errorlog>-</errorlog>"
                          "<loglevel>3</loglevel></logging>\n"
                          "  <security><chroot>0</chroot>%6</security>\n"
                          "</icecast>\n")
        .arg(QLatin1String(IcecastServer::SourcePassword), QLatin1String(IcecastServer::AdminUser),
             QLatin1String(IcecastServer::AdminPassword), QString::number(port),
             QLatin1String(IcecastServer::ConfiguredMount),
             root ? QStringLiteral("<changeowner><user>nobody</user><group>nogroup</group>"
                                   "</changeowner>")
                  : QString());
}

int ConnectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL makes a closed peer return
// an error instead of raising SIGPIPE, and any zero or negative result counts as failure.
bool SendAll(int fd, const QByteArray &bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads until the peer closes, or until `until` is in what was read; 5 s at most.
QByteArray Receive(int fd, const QByteArray &until = {}) {
    QByteArray received;
    const QDeadlineTimer deadline(5000);
    // With an empty `until`, only the peer's close, a failed poll or the deadline ends the loop.
    // Otherwise the loop also stops once the marker is in the buffer, which may already hold bytes
    // after it.
    while (!deadline.hasExpired() && (until.isEmpty() || !received.contains(until))) {
        pollfd watched{fd, POLLIN, 0};
        // The poll timeout is whatever remains of the 5 s, so the total never stretches. A result
        // of 0 (timeout) or -1 ends reading with what has arrived so far.
        if (::poll(&watched, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            break;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    return received;
}

// Replaces each decimal reference such as "&#233;" with the character of that code point. A code
// point above U+FFFF takes two UTF-16 units, which character.size() accounts for.
QString DecodeCharacterReferences(QString text) {
    static const QRegularExpression reference(QStringLiteral("&#(\\d+);"));
    QRegularExpressionMatch match;
    qsizetype from = 0;
    while ((match = reference.match(text, from)).hasMatch()) {
        const char32_t code = match.captured(1).toUInt();
        const QString character = QString::fromUcs4(&code, 1);
        text.replace(match.capturedStart(), match.capturedLength(), character);
        // Scanning resumes after the inserted text, so a decoded '&' is not read as the start of
        // another reference: "A&#38;#66;" becomes "A&#66;", not "AB".
        from = match.capturedStart() + character.size();
    }
    return text;
}

} // namespace

IcecastServer::IcecastServer() = default;

IcecastServer::~IcecastServer() {
    Stop();
}

// Collects up to the last 2000 bytes of the server's output before Stop() deletes the folder that
// holds it, and leaves the object stopped. It returns false so callers can write return Fail(...).
bool IcecastServer::Fail(QString *error, const QString &reason) {
    QString text = reason;
    if (m_dir) {
        QFile output(m_dir->filePath(QStringLiteral("output.txt")));
        if (output.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- server output ---\n") +
                    QString::fromLocal8Bit(output.readAll().right(2000));
    }
    Stop();
    if (error)
        *error = text;
    return false;
}

bool IcecastServer::Start(QString *error) {
    // Calling Stop() first lets Start() be called again on a running object; each start gets a new
    // folder and a new port.
    Stop();
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/oravine-icecast-XXXXXX"));
    // The probe has released the port again, and icecast2 binds it only later from the
    // configuration; the connect loop below shows whether it did.
    m_port = FreeLoopbackPort();
    if (!m_dir->isValid() || m_port == 0)
        return Fail(error, QStringLiteral("no temporary folder or no free loopback port"));
    const QString configPath = m_dir->filePath(QStringLiteral("icecast.xml"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(Config(m_port).toUtf8()) < 0)
        return Fail(error, QStringLiteral("cannot write ") + configPath);
    // Closing flushes the file before icecast2 reads it.
    config.close();

    m_process = std::make_unique<QProcess>();
    // Into a file, not a pipe: a pipe nobody reads would fill and stop the server.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("output.txt")));
    // With sh -c, the first argument after the script becomes $0, so the script's "$0" is the
    // configuration path.
    m_process->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QLatin1String(Watchdog), configPath});
    if (!m_process->waitForStarted(10000))
        return Fail(error, QStringLiteral("/bin/sh did not start"));
    // Polls every 20 ms for up to 15 s. A successful connect means the server listens. A shell
    // that is no longer running is reported at once instead of after the deadline.
    const QDeadlineTimer deadline(15000);
    while (true) {
        const int fd = ConnectLoopback(m_port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (m_process->state() != QProcess::Running)
            return Fail(error, QStringLiteral("icecast2 exited during start-up"));
        if (deadline.hasExpired())
            return Fail(error, QStringLiteral("icecast2 did not listen within 15 s"));
        QThread::msleep(20);
    }
}

void IcecastServer::Stop() {
    // Sources go first so their threads stop writing and are joined before the server they write
    // to ends.
    while (!m_sources.empty())
        DisconnectSource(m_sources.begin()->first);
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            // Closing our end of stdin is what the watchdog's cat waits for; it then kills
            // icecast2, and the shell exits with the server. Only if that takes over 15 s is the
            // shell killed outright.
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(15000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }
    // Resetting the folder deletes the configuration and the output file, which is why Fail()
    // reads the output before calling Stop().
    m_dir.reset();
    m_port = 0;
}

bool IcecastServer::ConnectSource(const QString &mount, QString *error) {
    // A mount that is already fed is disconnected first, so each mount has at most one source.
    DisconnectSource(mount);
    const int fd = ConnectLoopback(m_port);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot connect to icecast2");
        return false;
    }
    // Basic authentication as user "source" with SourcePassword, base64-encoded as HTTP requires.
    const QByteArray credentials =
        QByteArray(QByteArrayLiteral("source:") + SourcePassword).toBase64();
    // The mount is percent-encoded with '/' kept, for example "/my stream" becomes "/my%20stream".
    const QByteArray request = "PUT " + QUrl::toPercentEncoding(mount, "/") +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                               "\r\nAuthorization: Basic " + credentials +
                               "\r\nContent-Type: audio/mpeg\r\nIce-Public: 0\r\n\r\n";
    // Reads only to the end of the response headers, because the connection stays open for the
    // stream. A failed send leaves the answer empty, which counts as a refusal.
    const QByteArray answer = SendAll(fd, request) ? Receive(fd, "\r\n\r\n") : QByteArray();
    if (!answer.startsWith("HTTP/1.0 200") && !answer.startsWith("HTTP/1.1 200")) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("icecast2 refused the source: ") + QString::fromLatin1(answer);
        return false;
    }
    // The Source lives on the heap behind a unique_ptr, so the raw pointer the thread holds stays
    // valid while the map changes. It stays valid until DisconnectSource() joins the thread and
    // only then erases the entry.
    auto source = std::make_unique<Source>();
    source->fd = fd;
    Source *running = source.get();
    source->thread = std::thread([running] {
        // One MPEG-1 Layer III frame, 128 kbit/s at 44.1 kHz (417 bytes), of silence,
        // about as often as a real stream sends them.
        QByteArray frame(417, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        // Stops when stop is set or a send fails. At 417 bytes every 20 ms plus send time, the
        // source sends at most about 20.9 kB per second.
        while (!running->stop && SendAll(running->fd, frame))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    m_sources[mount] = std::move(source);
    return true;
}

void IcecastServer::DisconnectSource(const QString &mount) {
    const auto found = m_sources.find(mount);
    if (found == m_sources.end())
        return;
    Source &source = *found->second;
    // The shutdown makes a send blocked in the thread fail, so join cannot wait on a stalled
    // connection. The descriptor is closed only after the join, so the thread never writes to a
    // number the system may have reused.
    source.stop = true;
    ::shutdown(source.fd, SHUT_RDWR);
    source.thread.join();
    ::close(source.fd);
    m_sources.erase(found);
}

std::optional<QString> IcecastServer::Title(const QString &mount) const {
    // Each call uses its own connection and HTTP/1.0, so the server closes after answering and
    // Receive() reads the whole reply until that close.
    const int fd = ConnectLoopback(m_port);
    if (fd < 0)
        return std::nullopt;
    const QByteArray answer =
        SendAll(fd, "GET /status-json.xsl HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") ? Receive(fd)
                                                                                : QByteArray();
    ::close(fd);
    // No header end means no usable answer; the JSON body starts 4 bytes after it.
    const qsizetype bodyStart = answer.indexOf("\r\n\r\n");
    if (bodyStart < 0)
        return std::nullopt;
    // Unparsable JSON gives an empty object, so "source" is undefined. That value is wrapped as a
    // one-element array whose object has no listenurl, so it matches no non-empty mount and the
    // result is nullopt.
    const QJsonObject stats =
        QJsonDocument::fromJson(answer.mid(bodyStart + 4)).object().value(u"icestats").toObject();
    // One source is an object, several an array.
    const QJsonValue sources = stats.value(u"source");
    QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue &value : list) {
        const QJsonObject source = value.toObject();
        if (QUrl(source.value(u"listenurl").toString()).path() != mount)
            continue;
        // A matching mount without a title key gives nullopt, not an empty title.
        if (!source.contains(u"title"))
            return std::nullopt;
        return DecodeCharacterReferences(source.value(u"title").toString());
    }
    return std::nullopt;
}

std::optional<QString> IcecastServer::WaitForTitle(const QString &mount, const QString &expected,
                                                   int timeoutMs) const {
    // The title is fetched before the deadline is checked, so even a timeout of 0 makes one
    // attempt. On timeout the last value is returned, possibly a different title, for the caller
    // to report.
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<QString> title;
    while (true) {
        title = Title(mount);
        if ((title && *title == expected) || deadline.hasExpired())
            return title;
        QThread::msleep(30);
    }
}
