#pragma once

#include <chrono>

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// An HTTP server on 127.0.0.1 (a free port) for tests of our HTTP clients. It
// runs on its own thread, keeps the raw bytes of every request (a request ends
// with its empty line, or with its Content-Length bytes of body after it) and answers each with the
// next queued Answer; when the queue is empty, with what the responder makes of the request (a
// server that echoes it, for example), else with the default answer.
class RecordingHttpServer {
public:
    struct Answer {
        enum class Then {
            KeepOpen, // wait for the next request on this connection
            Close,    // close the connection after the bytes
            Hold,     // neither answer further nor close until the client does
            Reset,    // abort the connection after the bytes: the client gets a reset (RST)
        };
        QByteArray bytes; // sent as they stand, may be empty or cut short
        Then then = Then::KeepOpen;
    };

    struct Request {
        QByteArray raw;
        int connection = 0; // 1 for the first accepted connection, 2 for the next, ...
        std::chrono::steady_clock::time_point arrived; // when its last byte was read
    };

    // Starts listening on `port` (0: a free one); throws std::runtime_error when it cannot.
    explicit RecordingHttpServer(quint16 port = 0);
    ~RecordingHttpServer();
    RecordingHttpServer(const RecordingHttpServer &) = delete;
    RecordingHttpServer &operator=(const RecordingHttpServer &) = delete;

    quint16 Port() const { return m_port; }

    // Called on the server's thread with the raw request.
    using Responder = std::function<Answer(const QByteArray &request)>;

    void Queue(Answer answer);
    void SetDefaultAnswer(Answer answer);
    void SetResponder(Responder responder);

    // Every request so far, in the order they arrived.
    QList<Request> Requests() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool WaitForRequests(int count, int timeoutMs) const;
    int ConnectionsAccepted() const;
    // Whether requests are kept for Requests(); off for long benchmark runs.
    void SetRecording(bool on);

    // "HTTP/1.1 200 OK" with a short body and Content-Length, keep-alive.
    static Answer Ok(const QByteArray &extraHeaders = {});

private:
    void Run();
    Answer NextAnswer(const QByteArray &request);

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::deque<Answer> m_queue;
    Answer m_default;
    Responder m_responder;
    QList<Request> m_requests;
    int m_connections = 0;
    bool m_recording = true;
};
