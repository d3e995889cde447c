/*
 * Runs an SFTP session through libssh for the upload code. It makes its own non-blocking IPv4
 * socket with a connect limit, then hands it to libssh. A Watchdog thread shuts a duplicate of
 * that socket down when a limit passes, which ends libssh's blocking calls. Each Step arms one
 * such limit around one blocking call, capped by a deadline that Open sets for the whole session.
 * Calls go in order: Connect (Open, then JudgeHostKey and Login), ChangeDir, then List, Delete,
 * Store and Rename, which build their paths from the chosen folder. Close ends the session and
 * clears the folder.
 */
#include "SftpClient.h"

#include "FtpReplies.h"
#include "OravineError.h"
#include "PasswordMask.h"
#include "ServerText.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A folder a playlist lives in lists in a few kilobytes; a listing beyond
// this is a broken or hostile server, stopped before memory runs out.
constexpr qsizetype MaxListingBytes = 16 << 20;

// The part of a file one write request carries; every server takes this much.
constexpr qsizetype WriteChunk = 32 << 10;

// Turns an SFTP status code into a message. A code not listed here, such as 42, gives "The server
// refused (SFTP status 42)". SftpRefusal never passes SSH_FX_OK, so status 0 never reaches the
// default text.
QString SftpErrorText(int code) {
    switch (code) {
    case SSH_FX_EOF:
        return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("No such file or folder");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("The server did not understand the request");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("The server does not support this");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("The file exists already");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("Write protected");
    case SSH_FX_NO_MEDIA:
        return QStringLiteral("No media");
    case SSH_FX_INVALID_HANDLE:
        return QStringLiteral("Invalid handle");
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("No such path");
    default:
        return QStringLiteral("The server refused (SFTP status %1)").arg(code);
    }
}

// Fills m_hostKey.type for the refusal texts and the pin. The three ECDSA curves all give "ECDSA".
// Any type not listed falls back to libssh's own name for it, in upper case.
QString KeyTypeName(ssh_key key) {
    switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
        return QStringLiteral("ED25519");
    case SSH_KEYTYPE_RSA:
        return QStringLiteral("RSA");
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
        return QStringLiteral("ECDSA");
    default:
        return QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key))).toUpper();
    }
}

// Asked by the key reader for a passphrase we do not have: no, so that no
// library ever prompts on a terminal.
int NoPassphrase(const char *, char *, size_t, int, int, void *) {
    // Returning -1 gives the key reader no passphrase, so importing a key with a passphrase fails
    // instead of waiting for input.
    return -1;
}

} // namespace

// Cuts the connection when a step's limit passes: libssh's blocking calls
// wait on the socket without a limit of their own, and a shut-down socket
// ends every such wait at once. It holds a duplicate of libssh's socket, so
// that libssh may close its own at any time.
class SftpClient::Watchdog {
public:
    // m_thread is declared last, so the mutex, the condition and every field are built before Run
    // first reads them.
    Watchdog()
        : m_thread([this] { Run(); }) {}
    // m_quit is set under the lock and then the thread is woken, so Run leaves its loop. The join
    // comes before Forget, so the thread no longer touches the duplicate socket when it is closed.
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
        Forget();
    }

    // Each call closes the earlier duplicate and clears m_fired, so a cut from an earlier
    // connection cannot fail this one. After Abort, the new socket is shut down at once.
    void Watch(int socket) {
        std::lock_guard lock(m_mutex);
        CloseLocked();
        m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        m_fired.clear();
        if (m_aborted)
            ShutDownLocked();
    }
    // From any thread: the watched socket is shut down now and every later
    // one as soon as it is watched.
    void Abort() {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        ShutDownLocked();
    }
    // Only Abort sets m_aborted, and this class never clears it. After an Abort, every later Open
    // fails with "Stopped".
    bool Aborted() const {
        std::lock_guard lock(m_mutex);
        return m_aborted;
    }
    // Forget closes the duplicate and drops the deadline, but keeps m_fired and m_aborted. A
    // failure just after it can still read why the connection was cut.
    void Forget() {
        std::lock_guard lock(m_mutex);
        CloseLocked();
        m_deadline = Clock::time_point::max();
    }
    // The notify makes Run recompute its wait_until for the new deadline, instead of sleeping on
    // to an older one or without end.
    void Arm(Clock::time_point deadline, const QString &text) {
        {
            std::lock_guard lock(m_mutex);
            m_deadline = deadline;
            m_text = text;
        }
        m_wake.notify_all();
    }
    // Disarm does not notify. Run wakes at the old deadline, finds max and waits again, so the
    // only cost is one extra wakeup.
    void Disarm() {
        std::lock_guard lock(m_mutex);
        m_deadline = Clock::time_point::max();
    }
    // The text of the limit that cut the connection; empty while none did.
    QString Fired() const {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    // m_fired becomes "Stopped" even when no socket is watched, so FailSession and FailSftp report
    // the stop rather than libssh's error.
    void ShutDownLocked() {
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
        m_fired = QStringLiteral("Stopped");
    }
    void CloseLocked() {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    // Each pass decides under the lock. With no deadline it waits for Arm. A passed deadline shuts
    // the socket down, records the text and clears the deadline, so a limit fires only once.
    // Otherwise it sleeps until the deadline. Example: Arm at now+5 s and Disarm after 2 s; the
    // thread wakes at 5 s, sees max and waits.
    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_deadline == Clock::time_point::max()) {
                m_wake.wait(lock);
            } else if (Clock::now() >= m_deadline) {
                if (m_socket >= 0)
                    ::shutdown(m_socket, SHUT_RDWR);
                m_fired = m_text;
                m_deadline = Clock::time_point::max();
            } else {
                m_wake.wait_until(lock, m_deadline);
            }
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // The watchdog's own duplicate of libssh's socket, or -1. Only the watchdog closes it.
    int m_socket = -1;
    Clock::time_point m_deadline = Clock::time_point::max();
    QString m_text;
    // The text of the limit that fired, or "Stopped". It stays empty while nothing has cut the
    // connection.
    QString m_fired;
    bool m_quit = false;
    bool m_aborted = false;
    std::thread m_thread;
};

// One bounded step: its own limit or what is left of the whole, whichever
// ends first.
class SftpClient::Step {
public:
    // The earlier of the two deadlines wins. Example: with a 10 s limit and 3 s left of the whole
    // session, the whole deadline is armed with the session message.
    Step(SftpClient &client, const QString &what, int limitMs)
        : m_client(client) {
        const auto own = Clock::now() + std::chrono::milliseconds(limitMs);
        if (own < client.m_wholeDeadline)
            client.m_watchdog->Arm(own,
                                   QStringLiteral("%1 within %2").arg(what, LimitText(limitMs)));
        else
            client.m_watchdog->Arm(client.m_wholeDeadline,
                                   QStringLiteral("The SFTP session did not end within %1")
                                       .arg(LimitText(client.m_timeouts.wholeMs)));
    }
    // The limit holds only while this Step lives. Steps must not nest: Arm keeps one deadline, and
    // an inner Step's Disarm would remove the outer one.
    ~Step() { m_client.m_watchdog->Disarm(); }
    Step(const Step &) = delete;
    Step &operator=(const Step &) = delete;

private:
    SftpClient &m_client;
};

// Calls visit for each name in listing order and stops at the first false.
void SftpListing::ForEachName(const std::function<bool(const QString &)> &visit) const {
    for (const QString &name : names) {
        if (!visit(name))
            return;
    }
}

// Each client starts its own watchdog thread here.
SftpClient::SftpClient(SftpTimeouts timeouts)
    : m_timeouts(timeouts)
    , m_watchdog(std::make_unique<Watchdog>()) {}

// Close runs in the body, before the members are destroyed. The session is therefore ended while
// the watchdog thread can still bound the goodbye.
SftpClient::~SftpClient() {
    Close();
}

void SftpClient::SetUserName(const QString &userName) {
    m_userName = userName;
}
void SftpClient::SetPassword(const QString &password) {
    m_password = password;
}
void SftpClient::SetHost(const QString &hostName) {
    m_host = hostName;
}
void SftpClient::SetPort(int port) {
    m_port = port;
}
void SftpClient::SetTimeouts(const SftpTimeouts &timeouts) {
    m_timeouts = timeouts;
}
void SftpClient::SetKeyFile(const QString &path) {
    m_keyFile = path;
}
void SftpClient::SetPin(const SshHostKeyPin &pin) {
    m_pin = pin;
}
void SftpClient::SetKnownHostsFile(const QString &path) {
    m_knownHosts = path;
}

// For texts from a server or libssh: the password is masked, then the text is made into one line.
QString SftpClient::Text(const QString &text) const {
    return ServerTextAsOneLine(MaskPassword(text, m_password));
}

void SftpClient::Fail(const QString &text) const {
    // Our own texts; what a server or libssh said went through Text before.
    throw OravineError(MaskPassword(text, m_password));
}

// A watchdog cut is reported before libssh's error, because the cut is the cause of the failure
// libssh then saw.
void SftpClient::FailSession(const QString &what) const {
    const QString fired = m_watchdog->Fired();
    if (!fired.isEmpty())
        Fail(fired);
    Fail(QStringLiteral("%1: %2").arg(what, Text(QString::fromUtf8(ssh_get_error(m_session)))));
}

// Gives an empty text when the connection was cut, SFTP was never started, or the session is gone.
// In those cases the stored status was not the server's reply to this request.
QString SftpClient::SftpRefusal() const {
    if (!m_watchdog->Fired().isEmpty() || !m_sftp || !ssh_is_connected(m_session))
        return QString();
    const int code = sftp_get_error(m_sftp);
    // libssh keeps status 0 when the failure was the channel's, not a reply.
    return code == SSH_FX_OK ? QString() : SftpErrorText(code);
}

// The order is the server's refusal first, then the limit that cut the connection, then libssh's
// session error.
void SftpClient::FailSftp(const QString &what) const {
    const QString refusal = SftpRefusal();
    if (!refusal.isEmpty())
        Fail(QStringLiteral("%1: %2").arg(what, refusal));
    const QString fired = m_watchdog->Fired();
    if (!fired.isEmpty())
        Fail(fired);
    Fail(QStringLiteral("%1: the connection failed: %2")
             .arg(what, Text(QString::fromUtf8(ssh_get_error(m_session)))));
}

void SftpClient::Disconnect() noexcept {
    Close();
}

// Close may run any number of times, since each field is reset. The goodbye still runs under the
// watchdog; only afterwards does Forget close the duplicate. Clearing m_folder keeps the next
// session from building paths on the old folder.
void SftpClient::Close() noexcept {
    if (m_session) {
        // Saying goodbye may wait for a stalled server; it gets one request's time.
        Step quit(*this, QStringLiteral("The server did not take the end of the session"),
                  m_timeouts.requestMs);
        if (m_sftp)
            sftp_free(m_sftp);
        m_sftp = nullptr;
        if (ssh_is_connected(m_session))
            ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    m_watchdog->Forget();
    // libssh leaves a socket it was given to its owner.
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_folder.clear();
}

// Clears m_loginRefused so that a refusal from an earlier login does not carry over. Close never
// clears it, so it still tells after the failure whether the login itself was refused.
void SftpClient::Connect() {
    m_loginRefused = false;
    Open();
    Login();
}

bool SftpClient::Connected() const {
    return m_session && m_sftp && ssh_is_connected(m_session);
}

// Only IPv4 is used. An IPv4 literal is taken as it is. Anything else, including an IPv6 literal,
// is looked up by name, and the first IPv4 address is taken. The port is checked first: 0 or 70000
// fails before any lookup.
int SftpClient::ConnectSocket() {
    if (m_port < 1 || m_port > 65535)
        Fail(QStringLiteral("'%1' is not a valid port number").arg(m_port));
    QHostAddress address;
    if (!address.setAddress(m_host) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        address.clear();
        const QHostInfo info = QHostInfo::fromName(m_host);
        for (const QHostAddress &candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
        if (address.isNull())
            Fail(QStringLiteral("Host \"%1\" has no IPv4 address").arg(m_host));
    }

    // Our own socket, so that the connection attempt has its limit and the
    // watchdog knows the socket from the first byte of the key exchange on.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        Fail(QStringLiteral("Cannot make a socket: %1")
                 .arg(QString::fromLocal8Bit(strerror(errno))));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(quint16(m_port));
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    // Watched from the attempt on, so that a stop ends a connection attempt
    // to a silent host too.
    m_watchdog->Watch(socket);
    // A non-blocking connect usually returns EINPROGRESS. poll then waits for the socket to become
    // writable, and SO_ERROR gives the result of the attempt.
    int error = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.connectMs);
            pollfd watch{socket, POLLOUT, 0};
            int ready = 0;
            // After EINTR, the time left is worked out again from the fixed deadline, so
            // interruptions do not stretch the limit. A deadline already passed gives poll 0,
            // which reports it at once.
            do {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                ready = ::poll(&watch, 1, int(std::max<qint64>(0, left.count())));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                m_watchdog->Forget();
                ::close(socket);
                Fail(QStringLiteral("No connection to %1:%2 within %3")
                         .arg(m_host)
                         .arg(m_port)
                         .arg(LimitText(m_timeouts.connectMs)));
            }
            socklen_t length = sizeof error;
            if (ready < 0)
                error = errno;
            else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    // Also covers a connect that failed at once. After Abort, the error comes from the watchdog's
    // shutdown, so it is reported as "Stopped" rather than as the socket error.
    if (error != 0) {
        m_watchdog->Forget();
        ::close(socket);
        if (m_watchdog->Aborted())
            Fail(QStringLiteral("Stopped"));
        Fail(QStringLiteral("Cannot connect to %1:%2: %3")
                 .arg(m_host)
                 .arg(m_port)
                 .arg(QString::fromLocal8Bit(strerror(error))));
    }
    // Each request is one small packet answered by another: no waiting to
    // fill a segment.
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return socket;
}

void SftpClient::Abort() noexcept {
    m_watchdog->Abort();
}

// Close comes first, so any earlier session ends and the host key facts are reset. The whole
// deadline starts here and bounds every Step of this session. The connect attempt has its own
// connectMs limit.
void SftpClient::Open() {
    Close();
    if (m_watchdog->Aborted())
        Fail(QStringLiteral("Stopped"));
    m_hostKey = SshHostKey();
    m_standing = HostKeyStanding::Unknown;
    m_wholeDeadline = Clock::now() + std::chrono::milliseconds(m_timeouts.wholeMs);
    const int socket = ConnectSocket();

    m_session = ssh_new();
    // Kept before the null check, so that the Close just below also closes the socket when ssh_new
    // fails.
    m_socket = socket;
    if (!m_session) {
        Close();
        Fail(QStringLiteral("libssh cannot make a session"));
    }
    // Nothing of ~/.ssh/config or /etc/ssh/ssh_config: the settings are Oravine's.
    bool processConfig = false;
    const QByteArray host = m_host.toUtf8();
    const QByteArray user = m_userName.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(KnownHostsPath());
    const int port = m_port;
    const int verbosity = SSH_LOG_NOLOG;
    // libssh's own waits (the goodbye); the watchdog bounds the rest.
    const long seconds = std::max(1, m_timeouts.requestMs / 1000);
    socket_t fd = socket;
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &seconds);
    // libssh uses the socket; Close closes it.
    ssh_options_set(m_session, SSH_OPTIONS_FD, &fd);
    m_watchdog->Watch(socket);

    // Any failure in the key exchange or the host key check closes everything, so no half-opened
    // session stays behind.
    try {
        {
            Step step(*this, QStringLiteral("The server did not finish the key exchange"),
                      m_timeouts.keyExchangeMs);
            if (ssh_connect(m_session) != SSH_OK)
                FailSession(QStringLiteral("The SSH key exchange with the server failed"));
        }
        JudgeHostKey();
    } catch (...) {
        Close();
        throw;
    }
}

// With no file set, ~/.ssh/known_hosts in the home folder is used.
QString SftpClient::KnownHostsPath() const {
    return m_knownHosts.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts")
                                  : m_knownHosts;
}

// The key's type and SHA-256 are stored before anything is judged, so the refusal text can show
// them. A pin, when set, replaces known_hosts completely: a key that does not match the pin is
// refused even if known_hosts lists it. Only Pinned and Known pass.
void SftpClient::JudgeHostKey() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
        FailSession(QStringLiteral("The server showed no host key"));
    unsigned char *hash = nullptr;
    size_t length = 0;
    const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
    m_hostKey.type = KeyTypeName(key);
    ssh_key_free(key);
    // The key is freed before this check, so a failure here leaves nothing to free.
    if (hashed != 0)
        FailSession(QStringLiteral("The server's host key cannot be read"));
    m_hostKey.sha256 = QByteArray(reinterpret_cast<const char *>(hash), qsizetype(length));
    ssh_clean_pubkey_hash(&hash);

    if (m_pin.IsSet()) {
        m_standing =
            m_pin.Matches(m_hostKey) ? HostKeyStanding::Pinned : HostKeyStanding::NotPinned;
    } else {
        switch (ssh_session_is_known_server(m_session)) {
        case SSH_KNOWN_HOSTS_OK:
            m_standing = HostKeyStanding::Known;
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            m_standing = HostKeyStanding::Changed;
            break;
        case SSH_KNOWN_HOSTS_ERROR:
            m_standing = HostKeyStanding::KnownHostsError;
            break;
        case SSH_KNOWN_HOSTS_NOT_FOUND:
        case SSH_KNOWN_HOSTS_UNKNOWN:
            m_standing = HostKeyStanding::Unknown;
            break;
        }
    }
    if (m_standing != HostKeyStanding::Pinned && m_standing != HostKeyStanding::Known)
        Fail(HostKeyRefusalText(m_standing, m_hostKey, KnownHostsPath()));
}

// A key file selects key login, with the Password field as its passphrase; otherwise the password
// is sent. SSH_AUTH_ERROR is a session failure. PARTIAL means the server wants a further method.
// Any other result that is not success sets m_loginRefused.
void SftpClient::Login() {
    if (!m_session)
        Fail(QStringLiteral("Not connected"));
    try {
        {
            Step step(*this, QStringLiteral("The server did not finish the login"),
                      m_timeouts.loginMs);
            int result = SSH_AUTH_ERROR;
            if (!m_keyFile.isEmpty()) {
                result = LoginWithKey();
            } else {
                const QByteArray password = m_password.toUtf8();
                result = ssh_userauth_password(m_session, nullptr, password.constData());
            }
            if (result == SSH_AUTH_ERROR)
                FailSession(QStringLiteral("The login failed"));
            if (result == SSH_AUTH_PARTIAL)
                Fail(QStringLiteral("The server wants a second way of logging in as %1 besides "
                                    "the %2, which Oravine does not offer")
                         .arg(m_userName, m_keyFile.isEmpty() ? QStringLiteral("password")
                                                              : QStringLiteral("key")));
            m_loginRefused = result != SSH_AUTH_SUCCESS;
            if (m_loginRefused)
                Fail(m_keyFile.isEmpty()
                         ? QStringLiteral("Login incorrect: the server refused %1 with this "
                                          "password")
                               .arg(m_userName)
                         : QStringLiteral("Login incorrect: the server refused %1 with the key "
                                          "in %2")
                               .arg(m_userName, m_keyFile));
        }
        // Starting SFTP has a request's limit. A failure of sftp_new is the session's, while a
        // failure of sftp_init may carry an SFTP status.
        Step step(*this, QStringLiteral("The server did not start SFTP"), m_timeouts.requestMs);
        m_sftp = sftp_new(m_session);
        if (!m_sftp)
            FailSession(QStringLiteral("The server refused SFTP"));
        if (sftp_init(m_sftp) != SSH_OK)
            FailSftp(QStringLiteral("The server refused SFTP"));
    } catch (...) {
        Close();
        throw;
    }
}

// stat gives a clear reason when the file is missing. Group or other bits refuse the key: mode
// 0644 gives 0644 & 077 = 044, so it is refused with "0644" in the text, while 0600 passes. With
// an empty password no passphrase is passed, so a key that has one fails through NoPassphrase.
int SftpClient::LoginWithKey() {
    const QByteArray path = QFile::encodeName(m_keyFile);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        Fail(QStringLiteral("The key file %1 cannot be read: %2")
                 .arg(m_keyFile, QString::fromLocal8Bit(strerror(errno))));
    // As ssh: a private key that others may read is no longer private.
    if ((status.st_mode & 077) != 0)
        Fail(QStringLiteral("The key file %1 may be read by others (permissions %2); like ssh, "
                            "Oravine does not use it. Make it private: chmod 600 %1")
                 .arg(m_keyFile)
                 .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0')));
    const QByteArray passphrase = m_password.toUtf8();
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.constData(),
                                    m_password.isEmpty() ? nullptr : passphrase.constData(),
                                    NoPassphrase, nullptr, &key) != SSH_OK)
        Fail(QStringLiteral("The key file %1 cannot be read: it is not an OpenSSH private key, "
                            "or it has a passphrase and the Password field does not hold it")
                 .arg(m_keyFile));
    const int result = ssh_userauth_publickey(m_session, nullptr, key);
    ssh_key_free(key);
    return result;
}

// The UTF-8 path reaches libssh as a C string, so a NUL would cut it; such a name is refused
// instead. Folder "/web" and name "a.txt" give "/web/a.txt". Folder "/" gives "/a.txt". With no
// folder, the name is used as it is.
QByteArray SftpClient::RemotePath(const QString &name) const {
    if (name.contains(QChar(0)))
        Fail(QStringLiteral("The name \"%1\" holds a NUL character").arg(name));
    if (m_folder.isEmpty())
        return name.toUtf8();
    return (m_folder.endsWith(u'/') ? m_folder : m_folder + u'/').toUtf8() + name.toUtf8();
}

// Changes no folder on the server. It checks with stat that the path is a folder and then
// remembers it for RemotePath and List. After a failure, m_folder keeps its old value.
void SftpClient::ChangeDir(const QString &path) {
    if (path.contains(QChar(0)))
        Fail(QStringLiteral("The folder \"%1\" holds a NUL character").arg(path));
    Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
    sftp_attributes attributes = sftp_stat(m_sftp, path.toUtf8().constData());
    if (!attributes)
        FailSftp(QStringLiteral("Cannot open the folder %1").arg(path));
    const bool folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(attributes);
    if (!folder)
        Fail(QStringLiteral("Cannot open the folder %1: it is not a folder").arg(path));
    m_folder = path;
}

// Lists "." when no folder was chosen. Each entry is read under its own Step, so a slow server is
// bounded per entry as well as by the whole deadline. The directory handle is closed on every path
// out.
SftpListing SftpClient::List() {
    SftpListing listing;
    const QByteArray folder = m_folder.isEmpty() ? QByteArray(".") : m_folder.toUtf8();
    sftp_dir dir = nullptr;
    {
        Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
        dir = sftp_opendir(m_sftp, folder.constData());
        if (!dir)
            FailSftp(QStringLiteral("Cannot list the folder"));
    }
    qsizetype bytes = 0;
    try {
        for (;;) {
            Step step(*this, QStringLiteral("The server did not send the listing"),
                      m_timeouts.requestMs);
            sftp_attributes entry = sftp_readdir(m_sftp, dir);
            if (!entry) {
                if (!sftp_dir_eof(dir))
                    FailSftp(QStringLiteral("Cannot list the folder"));
                break;
            }
            const QByteArray name(entry->name ? entry->name : "");
            sftp_attributes_free(entry);
            // Only name bytes are counted. Once their total passes 16 << 20 = 16,777,216 bytes,
            // the listing fails.
            bytes += name.size();
            if (bytes > MaxListingBytes)
                Fail(QStringLiteral("The folder listing is larger than 16 MiB"));
            if (name.isEmpty() || name == "." || name == "..")
                continue;
            listing.names << QString::fromUtf8(name);
        }
    } catch (...) {
        sftp_closedir(dir);
        throw;
    }
    Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
    sftp_closedir(dir);
    return listing;
}

void SftpClient::Delete(const QString &name) {
    const QByteArray path = RemotePath(name);
    Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
    if (sftp_unlink(m_sftp, path.constData()) != 0)
        FailSftp(QStringLiteral("Cannot delete %1").arg(name));
}

// O_TRUNC replaces an existing file's contents. Empty data skips the loop and leaves an empty
// file. A failed write closes the handle before the error is passed on.
void SftpClient::Store(const QString &remoteName, const QByteArray &data) {
    if (remoteName.isEmpty())
        Fail(QStringLiteral("The destination filename can not be empty"));
    const QByteArray path = RemotePath(remoteName);
    sftp_file file = nullptr;
    {
        Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
        file = sftp_open(m_sftp, path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!file)
            FailSftp(QStringLiteral("Cannot store %1").arg(remoteName));
    }
    try {
        for (qsizetype at = 0; at < data.size();) {
            Step step(*this, QStringLiteral("The server did not take the file"),
                      m_timeouts.requestMs);
            // Writes at most 32 KiB per request: 100,000 bytes go as 32,768 three times, then
            // 1,696. A short write moves at on by what was written.
            const qsizetype part = std::min(WriteChunk, data.size() - at);
            const ssize_t written = sftp_write(file, data.constData() + at, size_t(part));
            if (written <= 0)
                FailSftp(QStringLiteral("Sending the file failed"));
            at += written;
        }
    } catch (...) {
        sftp_close(file);
        throw;
    }
    Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
    // The close is where a server reports a full disk.
    if (sftp_close(file) != SSH_NO_ERROR)
        FailSftp(QStringLiteral("Sending the file failed"));
}

// Returns false and fills refusal only when the server answered with an SFTP status, so the caller
// can try another way. A cut or lost connection throws instead.
bool SftpClient::Rename(const QString &from, const QString &to, QString &refusal) {
    const QByteArray fromPath = RemotePath(from);
    const QByteArray toPath = RemotePath(to);
    Step step(*this, QStringLiteral("The server did not answer"), m_timeouts.requestMs);
    if (sftp_rename(m_sftp, fromPath.constData(), toPath.constData()) == 0)
        return true;
    refusal = SftpRefusal();
    if (refusal.isEmpty())
        FailSftp(QStringLiteral("Cannot rename %1").arg(from));
    refusal = MaskPassword(QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, refusal),
                           m_password);
    return false;
}
