/*
 * Reads an HTTP/1.1 response piece by piece. ResponseReader buffers bytes until HeadLength finds
 * the empty line, then ParseResponseHead parses the head; interim 1xx heads are dropped and the
 * next head is awaited. FramingOf then decides how the body ends: nowhere, after Content-Length
 * bytes, at the last chunk (through ChunkedBodySkipper) or at close. Only the first keepBody bytes
 * of the body are stored. Every Feed returns how many bytes it took, so bytes after a finished
 * response stay with the caller; KeepsConnectionOpen tells whether the connection may then be
 * reused.
 */
#include "HttpResponse.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {

// Longest chunk-size or trailer line accepted; a peer sending more is broken.
constexpr qsizetype MaxLine = 8192;

// Drops one LF, then one CR, so "abc\r\n" and "abc\n" both give "abc".
QByteArray WithoutLineEnd(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line.toByteArray();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Matches names case-insensitively and returns every repeated header's value in arrival order.
QList<QByteArray> ResponseHead::Values(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

// Returns the head's length including its empty line, accepting both "\n\n" and "\n\r\n", or -1
// while that line has not arrived. For example, "HTTP/1.1 200 OK\r\n\r\n" has its first LF at 16,
// and bytes 17 and 18 are CR LF, so the result is 19.
qsizetype HeadLength(QByteArrayView buffer) {
    qsizetype from = 0;
    while (true) {
        const qsizetype lf = buffer.indexOf('\n', from);
        if (lf < 0)
            return -1;
        const qsizetype next = lf + 1;
        if (next < buffer.size() && buffer[next] == '\n')
            return next + 1;
        if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n')
            return next + 2;
        from = next;
    }
}

std::optional<ResponseHead> ParseResponseHead(QByteArrayView head) {
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < head.size()) {
        qsizetype lf = head.indexOf('\n', from);
        // A last line without LF runs to the end of the view.
        if (lf < 0)
            lf = head.size() - 1;
        const QByteArray line = WithoutLineEnd(head.sliced(from, lf + 1 - from));
        from = lf + 1;
        if (line.isEmpty())
            break;
        lines.append(line);
    }
    if (lines.isEmpty())
        return std::nullopt;

    ResponseHead result;
    result.statusLine = lines.first();
    const QByteArray &status = result.statusLine;
    // "HTTP/1.1 200" is the shortest form; the reason phrase may be empty.
    if (status.size() < 12 || !status.startsWith("HTTP/") || !IsDigit(status[5]) ||
        status[6] != '.' || !IsDigit(status[7]) || status[8] != ' ' || !IsDigit(status[9]) ||
        !IsDigit(status[10]) || !IsDigit(status[11]) || (status.size() > 12 && status[12] != ' '))
        return std::nullopt;
    // For example, "HTTP/1.1 404 Not Found" gives version 1.1 and status 404. "HTTP/1.1 2000" was
    // already rejected because byte 12 must be a space.
    result.majorVersion = status[5] - '0';
    result.minorVersion = status[7] - '0';
    result.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one starting with a colon, rejects the whole head.
        if (colon <= 0)
            return std::nullopt;
        result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return result;
}

BodyFraming FramingOf(const ResponseHead &head) {
    using Kind = BodyFraming::Kind;
    // These statuses never have a body, whatever the headers say.
    if ((head.status >= 100 && head.status < 200) || head.status == 204 || head.status == 304)
        return {Kind::None, 0};

    // Transfer-Encoding takes precedence over Content-Length. Only the last value's last item
    // counts, so "gzip, chunked" is chunked and "chunked, gzip" reads until close.
    const QList<QByteArray> codings = head.Values("Transfer-Encoding");
    if (!codings.isEmpty()) {
        // Only a final "chunked" coding marks the end of the body; anything else runs until close.
        const QList<QByteArray> last = codings.last().split(',');
        if (last.last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0)
            return {Kind::Chunked, 0};
        return {Kind::UntilClose, 0};
    }

    const QList<QByteArray> lengths = head.Values("Content-Length");
    if (lengths.isEmpty())
        return {Kind::UntilClose, 0};
    qint64 length = -1;
    // Each value must be plain digits and all values must agree. For example, "10" twice gives
    // Length 10, while "10" with "12", an empty value, "+5" or an overflowing value gives
    // UntilClose. A length of 0 gives None.
    for (const QByteArray &text : lengths) {
        bool ok = !text.isEmpty();
        for (const char c : text)
            ok = ok && IsDigit(c);
        const qint64 value = ok ? text.toLongLong(&ok) : -1;
        // Differing or unreadable lengths leave no trustworthy end: read until close.
        if (!ok || (length >= 0 && value != length))
            return {Kind::UntilClose, 0};
        length = value;
    }
    return {length == 0 ? Kind::None : Kind::Length, length};
}

// "close" always wins, so "keep-alive, close" gives false. HTTP/1.1 and later stay open by
// default, while 1.0 stays open only with "keep-alive".
bool KeepsConnectionOpen(const ResponseHead &head) {
    bool close = false;
    bool keepAlive = false;
    for (const QByteArray &value : head.Values("Connection")) {
        for (const QByteArray &option : value.split(',')) {
            const QByteArray token = option.trimmed();
            close = close || token.compare("close", Qt::CaseInsensitive) == 0;
            keepAlive = keepAlive || token.compare("keep-alive", Qt::CaseInsensitive) == 0;
        }
    }
    if (close)
        return false;
    if (head.majorVersion == 1 && head.minorVersion >= 1)
        return true;
    return keepAlive;
}

bool ChunkedBodySkipper::FinishSizeLine(const QByteArray &line) {
    // "1a;name=value": hex digits, then optional extensions.
    QByteArray digits = line;
    const qsizetype semicolon = digits.indexOf(';');
    if (semicolon >= 0)
        digits.truncate(semicolon);
    digits = digits.trimmed();
    // Fifteen hex digits stay below 2^60, so the value fits a qint64. The sign checks are there
    // because toLongLong would accept a leading "+" or "-".
    if (digits.isEmpty() || digits.size() > 15)
        return false;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 16);
    if (!ok || size < 0 || digits.startsWith('+') || digits.startsWith('-'))
        return false;
    m_remaining = size;
    m_state = size == 0 ? State::Trailer : State::Data;
    return true;
}

// Data bytes are taken in bulk, and the other states read whole lines. DataEnd must see an empty
// line, and trailer lines are ignored until an empty one. The loop stops at Done or Failed,
// leaving later bytes unused. Worked example: "3\r\nabc\r\n0\r\n\r\n" reads size 3, takes "abc",
// the empty line, then size 0 and the final empty line, using all 13 bytes.
qsizetype ChunkedBodySkipper::Feed(QByteArrayView data) {
    qsizetype used = 0;
    while (used < data.size() && m_state != State::Done && m_state != State::Failed) {
        if (m_state == State::Data) {
            const qint64 take = std::min<qint64>(m_remaining, data.size() - used);
            const qsizetype room = m_keep - m_kept.size();
            if (room > 0)
                m_kept += data.sliced(used, std::min<qint64>(take, room));
            used += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            continue;
        }
        // The other states read whole lines.
        const char c = data[used++];
        if (c != '\n') {
            // A size or trailer line longer than MaxLine fails the body rather than growing
            // without bound.
            if (m_line.size() >= MaxLine)
                m_state = State::Failed;
            else
                m_line += c;
            continue;
        }
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        const QByteArray line = std::exchange(m_line, {});
        switch (m_state) {
        case State::SizeLine:
            if (!FinishSizeLine(line))
                m_state = State::Failed;
            break;
        case State::DataEnd:
            m_state = line.isEmpty() ? State::SizeLine : State::Failed;
            break;
        case State::Trailer:
            if (line.isEmpty())
                m_state = State::Done;
            break;
        default:
            break;
        }
    }
    return used;
}

// The chunk decoder gets the same keep limit as plain bodies.
ResponseReader::ResponseReader(qsizetype keepBody)
    : m_keepBody(keepBody)
    , m_chunked(keepBody) {}

QByteArray ResponseReader::Body() const {
    // Chunked payload is kept inside the decoder, and every other framing keeps it in m_body.
    return m_framing.kind == BodyFraming::Kind::Chunked ? m_chunked.Kept() : m_body;
}

qsizetype ResponseReader::Feed(QByteArrayView data) {
    qsizetype used = 0;
    if (m_state == State::Head)
        used += FeedHead(data);
    // When the head completes in this piece, the rest of the piece goes straight on to the body in
    // the same call.
    if (m_state == State::Body)
        used += FeedBody(data.sliced(used));
    return used;
}

qsizetype ResponseReader::FeedHead(QByteArrayView data) {
    const qsizetype before = m_headBuffer.size();
    m_headBuffer += data;
    // Only the new bytes can complete the empty line (at most 3 bytes long).
    qsizetype scanFrom = std::max<qsizetype>(0, before - 2);
    while (true) {
        const qsizetype found = HeadLength(QByteArrayView(m_headBuffer).sliced(scanFrom));
        if (found < 0)
            break;
        const qsizetype length = scanFrom + found;
        std::optional<ResponseHead> parsed =
            ParseResponseHead(QByteArrayView(m_headBuffer).first(length));
        if (!parsed) {
            m_state = State::Failed;
            m_fault = Fault::InvalidHead;
            // The whole piece counts as used once the head is invalid.
            return data.size();
        }
        m_headBuffer.remove(0, length);
        scanFrom = 0;
        // An interim 1xx head is removed, and scanning goes on from the start of what is left.
        if (parsed->status >= 100 && parsed->status < 200)
            continue;
        m_head = std::move(*parsed);
        m_hasHead = true;
        m_framing = FramingOf(m_head);
        m_lengthLeft = m_framing.length;
        m_state = State::Body;
        // What followed the head in the buffer came from this piece.
        const qsizetype used = data.size() - m_headBuffer.size();
        m_headBuffer.clear();
        m_headBuffer.squeeze();
        return used;
    }
    // The size limit is checked only while no head has completed. Before that, every byte counts
    // as used.
    if (m_headBuffer.size() > MaxHeadBytes) {
        m_state = State::Failed;
        m_fault = Fault::HeadTooLarge;
    }
    return data.size();
}

// Bytes past the keep limit are dropped, but callers still count them as used.
void ResponseReader::Keep(QByteArrayView payload) {
    const qsizetype room = m_keepBody - m_body.size();
    if (room > 0)
        m_body += payload.first(std::min(room, payload.size()));
}

qsizetype ResponseReader::FeedBody(QByteArrayView data) {
    using Kind = BodyFraming::Kind;
    switch (m_framing.kind) {
    case Kind::None:
        m_state = State::Done;
        // Returning 0 leaves any following bytes, such as a next response, with the caller.
        return 0;
    case Kind::Length: {
        const qint64 take = std::min<qint64>(m_lengthLeft, data.size());
        Keep(data.first(take));
        m_lengthLeft -= take;
        if (m_lengthLeft == 0)
            m_state = State::Done;
        // Bytes beyond the declared length are not taken.
        return take;
    }
    case Kind::Chunked: {
        const qsizetype used = m_chunked.Feed(data);
        if (m_chunked.Done()) {
            m_state = State::Done;
        } else if (m_chunked.Failed()) {
            m_state = State::Failed;
            m_fault = Fault::BadChunk;
        }
        return used;
    }
    case Kind::UntilClose:
        // This framing never reaches Done here; every byte is taken until the stream ends.
        Keep(data);
        return data.size();
    }
    return 0;
}
