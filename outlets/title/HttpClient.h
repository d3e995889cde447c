#pragma once

#include "HttpCookieJar.h"
#include "HttpRequest.h"
#include "TlsPin.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QDeadlineTimer;
class QTcpSocket;
class QUrl;

// Where a request goes, as the settings give it.
struct HttpEndpoint {
    QString host;         // as typed, no scheme, port or path
    QString portText;     // as typed; empty: 80, or 443 over TLS
    bool tls = false;     // HTTPS: the certificate is checked, never a fall-back to plain HTTP
    QString pinnedSha256; // TLS: a certificate accepted by its SHA-256 fingerprint; empty: none

    friend bool operator==(const HttpEndpoint &, const HttpEndpoint &) = default;
};

// How one GET ended. The caller turns it into its own result line.
struct HttpGetResult {
    enum class Kind {
        Success,     // final status 2xx, body read (or the server closed during the body)
        HttpStatus,  // any other final status; errorText is the status line as received
        ClosedEarly, // the server closed (not reset) before the status line and all headers arrived
        Failure,     // nothing usable: bad settings, lookup, refused, reset, time-out, ...
    };
    Kind kind = Kind::Failure;
    QString errorText; // empty for Success and ClosedEarly
    QByteArray body;   // Success and HttpStatus: the body's first BodyKeptBytes bytes
};

// A small blocking HTTP/1.1 client for the title update's GET requests and the web hook's GET or
// POST, over TLS when asked, kept for the whole run by its owner. It keeps one connection open for
// reuse while the server allows it, and a bounded cookie store in memory. Redirects are not
// followed, a 401 is not answered with credentials, no proxy is used. Blocks the calling thread
// (waitFor... with a time limit for the whole request; no event loop runs).
class HttpClient {
public:
    static constexpr std::chrono::milliseconds DefaultTimeLimit{10000};
    // Of a body only this much is kept (an answer's text); the rest is read and dropped.
    static constexpr qsizetype BodyKeptBytes = 64 * 1024;

    explicit HttpClient(std::chrono::milliseconds timeLimit = DefaultTimeLimit);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // GET http[s]://host[:port]<pathAndQuery> with the Authorization line
    // `authorization` (e.g. BasicAuthorization()). Host and port are used as
    // typed (the Host line carries them; the scheme's own port or an empty one
    // is left out of it). `pathAndQuery` must already be percent-encoded.
    // Never throws: every failure comes back as a result. Settings holding
    // spaces or control characters, an empty host or a port outside 1..65535
    // fail before anything is sent. Of the response body the first
    // BodyKeptBytes are kept.
    HttpGetResult Get(const HttpEndpoint &endpoint, const QByteArray &pathAndQuery,
                      const QByteArray &authorization);

    // Sends `message` (GET or POST, the web hook's kind of request) as Get
    // does, with the same checks, limits and result; its extra header and
    // content type must not hold line breaks or control characters.
    HttpGetResult Send(const HttpEndpoint &endpoint, const HttpMessage &message);

    // The limit for one whole request, from building it (the cookie store is
    // read) to the end of the body, storing the response's cookies included.
    void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // Bounds of the cookie store; cookies already stored are trimmed at the next change.
    void SetCookieLimits(CookieLimits limits) { m_cookies.SetLimits(limits); }

    // Drops the open connection, if any (cookies stay).
    void Disconnect();

    // From any thread, for a stop that must not wait for the server: an open
    // connection is shut down under the step waiting on it, and the request
    // ends with the failure "Stopped", as does every later one, at once; so
    // does an attempt to connect still under way.
    void Abort() noexcept;

private:
    HttpGetResult Perform(const HttpEndpoint &endpoint, const QByteArray &pathAndQuery,
                          const std::function<QByteArray(const QString &hostHeader,
                                                         const QByteArray &cookie)> &build);
    bool ReuseOpenConnection(const HttpEndpoint &endpoint);
    // Connects (and with a pin, which only HTTPS has, completes the TLS
    // handshake and judges the certificate) before anything is sent.
    bool Open(const HttpEndpoint &endpoint, quint16 port, const std::optional<TlsPin> &pin,
              const QDeadlineTimer &deadline, QString &error);
    HttpGetResult Exchange(const QByteArray &request, const QUrl &cookieUrl,
                           const QDeadlineTimer &deadline, bool &connectionWasStale);
    // Lets Abort() reach the connection just made (or none).
    void WatchConnection();
    void UnwatchConnection();

    std::chrono::milliseconds m_timeLimit;
    std::unique_ptr<QTcpSocket> m_socket;
    HttpCookieJar m_cookies;
    HttpEndpoint m_connected; // of the open connection

    // What Abort() may touch from another thread: a duplicate of the open
    // connection's descriptor (-1: none), ours and closed only under the lock,
    // so a shutdown never reaches a number another socket has taken since.
    std::mutex m_abortLock;
    int m_abortDescriptor = -1;
    std::atomic<bool> m_aborted = false;
};
