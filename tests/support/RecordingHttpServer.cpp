/*
 * Serves HTTP on loopback from one thread that polls a wake pipe, the listening socket and each
 * connection. Each whole request read is recorded under the mutex, waiters are woken, and its
 * answer comes from the queue, the responder or the default, in that order; the answer's Then
 * keeps, shuts, holds or resets the connection. A byte on the wake pipe ends the thread.
 */
#include "RecordingHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

// The Content-Length of a request head; 0 when it has none.
qsizetype ContentLength(const QByteArray &head) {
    // A trailing \r left by splitting on \n is trimmed; mid(15) skips the lower-cased name, and a
    // value that is not a number gives 0.
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            return line.mid(15).trimmed().toLongLong();
    }
    return 0;
}

bool SendAll(int fd, const QByteArray &bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; short sends
        // loop, EINTR retries, other failures give false.
        const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Makes the coming close() send a reset instead of a FIN. An abortive close
// drops what is still unsent or unacknowledged, so the answer's bytes are let
// out first (on loopback that takes well under the second allowed here).
void PrepareReset(int fd) {
    // At most 1000 checks a millisecond apart, so the wait ends after about a second even with
    // bytes left; an ioctl error also ends it.
    for (int waited = 0; waited < 1000; ++waited) {
        int unsent = 0;
        if (::ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0)
            break;
        ::usleep(1000);
    }
    // Lingering on with a zero time-out makes close() discard the socket with a reset.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

} // namespace

RecordingHttpServer::RecordingHttpServer(quint16 port)
    : m_default(Ok()) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A server started again on the port of an earlier one must not wait out TIME_WAIT.
    const int reuse = 1;
    if (m_listenFd >= 0)
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // Each call runs only if the one before succeeded; getsockname reads back the port the kernel
    // picked for `port` 0. No destructor runs after a throw, so the socket is closed here.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        throw std::runtime_error("RecordingHttpServer: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

RecordingHttpServer::~RecordingHttpServer() {
    const char stop = 'x';
    // The join comes before the closes: the thread polls these descriptors until it reads the
    // byte.
    [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &stop, 1);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

// The two-byte body matches Content-Length, so the connection can be reused; extra headers must
// each end with \r\n.
RecordingHttpServer::Answer RecordingHttpServer::Ok(const QByteArray &extraHeaders) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + extraHeaders +
                "Content-Length: 2\r\n\r\nok",
            Answer::Then::KeepOpen};
}

void RecordingHttpServer::Queue(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

void RecordingHttpServer::SetDefaultAnswer(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_default = std::move(answer);
}

void RecordingHttpServer::SetResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

QList<RecordingHttpServer::Request> RecordingHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    // A copy of its own: a shared one would be detached later, outside the
    // lock, while the server's thread appends to the list it shares.
    QList<Request> copy = m_requests;
    copy.detach();
    return copy;
}

// The predicate is checked under the mutex, so a notify from Run before the wait is not lost; with
// recording off the count stays put and the wait runs to its time-out.
bool RecordingHttpServer::WaitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

int RecordingHttpServer::ConnectionsAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void RecordingHttpServer::SetRecording(bool on) {
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

// The responder is copied and called with the mutex released, so one that blocks does not stall
// Queue or Requests on the test's thread.
RecordingHttpServer::Answer RecordingHttpServer::NextAnswer(const QByteArray &request) {
    std::unique_lock lock(m_mutex);
    if (!m_queue.empty()) {
        Answer answer = std::move(m_queue.front());
        m_queue.pop_front();
        return answer;
    }
    if (!m_responder)
        return m_default;
    const Responder responder = m_responder;
    lock.unlock();
    return responder(request);
}

void RecordingHttpServer::Run() {
    // held, set by a Hold answer, makes later bytes be read and dropped until the client closes.
    struct Connection {
        int fd;
        int id;
        QByteArray pending;
        bool held = false;
    };
    std::vector<Connection> connections;

    while (true) {
        // Rebuilt each round, so entry i from 2 on is connections[i - 2]; connections only change
        // after the scan.
        std::vector<pollfd> fds{{m_wakePipe[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Connection &c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(m_mutex);
                connections.push_back({fd, ++m_connections, {}, false});
            }
        }
        std::vector<int> closed;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Connection &c = connections[i - 2];
            char chunk[16384];
            // A zero-byte read is the client's close; like an error, it drops the connection.
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed.push_back(c.fd);
                continue;
            }
            if (c.held)
                continue;
            c.pending.append(chunk, n);
            qsizetype end;
            // Pipelined requests in one read are answered in turn. Example: a head whose blank
            // line starts at index 100 with Content-Length 5 needs 109 bytes; with 107 the loop
            // waits for more.
            while (!c.held && (end = c.pending.indexOf("\r\n\r\n")) >= 0) {
                // A request with a body (the web hook's POST) ends after
                // Content-Length more bytes.
                const qsizetype length = ContentLength(c.pending.left(end + 4));
                if (c.pending.size() < end + 4 + length)
                    break;
                Request request{c.pending.left(end + 4 + length), c.id,
                                std::chrono::steady_clock::now()};
                c.pending.remove(0, end + 4 + length);
                {
                    std::lock_guard lock(m_mutex);
                    if (m_recording)
                        m_requests.append(request);
                }
                m_arrived.notify_all();
                const Answer answer = NextAnswer(request.raw);
                const bool sent = SendAll(c.fd, answer.bytes);
                if (sent && answer.then == Answer::Then::Reset) {
                    PrepareReset(c.fd);
                    closed.push_back(c.fd);
                    break;
                }
                if (!sent || answer.then == Answer::Then::Close) {
                    ::shutdown(c.fd, SHUT_WR);
                    closed.push_back(c.fd);
                    break;
                }
                c.held = answer.then == Answer::Then::Hold;
            }
        }
        for (const int fd : closed) {
            std::erase_if(connections, [fd](const Connection &c) { return c.fd == fd; });
            ::close(fd);
        }
    }
    for (const Connection &c : connections)
        ::close(c.fd);
}
