#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

// Reading an HTTP/1.x response head and body framing: pure functions, no sockets.

struct ResponseHead {
    QByteArray statusLine; // as received, without its line end
    int majorVersion = 0;
    int minorVersion = 0;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // name as received, value trimmed

    // Values of every header named `name` (compared without regard to ASCII case).
    QList<QByteArray> Values(QByteArrayView name) const;
};

// Length of the head at the start of `buffer`, up to and including the empty
// line that ends it (CR LF or a bare LF), or -1 while it is incomplete.
qsizetype HeadLength(QByteArrayView buffer);

// Parses a complete head (status line and header lines). nullopt when the
// status line is not "HTTP/<d>.<d> <ddd>[ <reason>]" or a header line has no colon.
std::optional<ResponseHead> ParseResponseHead(QByteArrayView head);

// How the body of a response to a GET is delimited.
struct BodyFraming {
    enum class Kind { None, Length, Chunked, UntilClose } kind = Kind::None;
    qint64 length = 0; // for Length
};
BodyFraming FramingOf(const ResponseHead &head);

// Whether the server lets the connection stay open after this response
// (HTTP/1.1 unless "Connection: close"; HTTP/1.0 only with "keep-alive").
bool KeepsConnectionOpen(const ResponseHead &head);

// Walks a chunked body fed in pieces of any size. It keeps the first `keep`
// bytes of the payload and drops the rest, so a body of any length is read in
// constant memory.
class ChunkedBodySkipper {
public:
    explicit ChunkedBodySkipper(qsizetype keep = 0)
        : m_keep(keep) {}

    // Consumes bytes from the front of `data`, returns how many it used. It
    // stops using bytes once Done() or Failed().
    qsizetype Feed(QByteArrayView data);

    bool Done() const { return m_state == State::Done; }
    bool Failed() const { return m_state == State::Failed; }
    // The first payload bytes, at most `keep` of them.
    const QByteArray &Kept() const { return m_kept; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    bool FinishSizeLine(const QByteArray &line);

    State m_state = State::SizeLine;
    QByteArray m_line;
    qint64 m_remaining = 0;
    qsizetype m_keep;
    QByteArray m_kept;
};

// Reads one response to a GET from bytes fed in pieces of any size: skips
// interim 1xx heads, parses the final head, follows its body framing, keeps
// the first `keepBody` bytes of the body (without chunk framing) and drops
// the rest. Pure: the caller moves the bytes and watches the time.
class ResponseReader {
public:
    // A head that has not ended after this many bytes is refused.
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;

    enum class State {
        Head,   // waiting for (the rest of) the final head
        Body,   // head in, body still coming (a body that runs until close stays here)
        Done,   // the response is complete
        Failed, // see FailureKind()
    };
    enum class Fault { None, InvalidHead, HeadTooLarge, BadChunk };

    explicit ResponseReader(qsizetype keepBody = 0);

    // Consumes bytes from the front of `data` and returns how many it used:
    // fewer than given only once Done or Failed (the rest follows the response).
    qsizetype Feed(QByteArrayView data);

    State CurrentState() const { return m_state; }
    Fault FailureKind() const { return m_fault; }
    // Whether the final head is in (also when the body failed afterwards).
    bool HasHead() const { return m_hasHead; }
    const ResponseHead &Head() const { return m_head; }
    // The body's first bytes, at most `keepBody`.
    QByteArray Body() const;

private:
    qsizetype FeedHead(QByteArrayView data);
    qsizetype FeedBody(QByteArrayView data);
    void Keep(QByteArrayView payload);

    State m_state = State::Head;
    Fault m_fault = Fault::None;
    bool m_hasHead = false;
    qsizetype m_keepBody;
    QByteArray m_headBuffer;
    ResponseHead m_head;
    BodyFraming m_framing;
    qint64 m_lengthLeft = 0;
    ChunkedBodySkipper m_chunked;
    QByteArray m_body;
};
