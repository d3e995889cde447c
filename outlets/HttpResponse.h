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

// Walks a chunked body fed in pieces of any size and drops its payload, so a
// body of any length is read in constant memory.
class ChunkedBodySkipper {
public:
    // Consumes bytes from the front of `data`, returns how many it used. It
    // stops using bytes once Done() or Failed().
    qsizetype Feed(QByteArrayView data);

    bool Done() const { return m_state == State::Done; }
    bool Failed() const { return m_state == State::Failed; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    bool FinishSizeLine(const QByteArray &line);

    State m_state = State::SizeLine;
    QByteArray m_line;
    qint64 m_remaining = 0;
};
