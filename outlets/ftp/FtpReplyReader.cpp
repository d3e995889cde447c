#include "FtpReplyReader.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The reply code at the front of `line`, or -1 when it has none. `separator`
// receives the character after the code (0 at the end of the line).
int LeadingCode(QByteArrayView line, char &separator) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return -1;
    separator = line.size() > 3 ? line[3] : '\0';
    if (separator != ' ' && separator != '-' && separator != '\0')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

QString DecodeLine(QByteArrayView bytes, bool utf8) {
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The text after "123 " or "123-".
QByteArrayView AfterCode(QByteArrayView line) {
    return line.size() > 4 ? line.sliced(4) : QByteArrayView();
}

} // namespace

void FtpReplyReader::Append(QByteArrayView bytes) {
    m_buffer.append(bytes);
}

QByteArrayView FtpReplyReader::Pending() const {
    return QByteArrayView(m_buffer).sliced(m_start);
}

void FtpReplyReader::Clear() {
    *this = FtpReplyReader();
}

void FtpReplyReader::Finish(FtpReply &reply) {
    reply.code = m_code;
    reply.lines = std::move(m_lines);
    m_lines = QStringList();
    m_code = -1;
    m_start = m_next;
    DropTaken();
}

void FtpReplyReader::DropTaken() {
    // Dropping taken bytes moves the rest; doing it only once they make up
    // half the buffer keeps a burst of many small replies linear.
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
    } else if (m_start < m_buffer.size() / 2) {
        return;
    } else {
        m_buffer.remove(0, m_start);
    }
    m_next -= m_start;
    m_searched -= m_start;
    m_start = 0;
}

ReplyScan FtpReplyReader::Take(bool utf8, FtpReply &reply) {
    reply = FtpReply();
    for (;;) {
        // Never look further than the longest reply allowed.
        const qsizetype limit = qMin(m_buffer.size(), m_start + MaxReplyBytes);
        const qsizetype from = qMax(m_next, m_searched);
        const qsizetype found =
            from < limit ? QByteArrayView(m_buffer).sliced(from, limit - from).indexOf('\n') : -1;
        if (found < 0) {
            m_scanned += qMax<qsizetype>(limit - from, 0);
            m_searched = qMax(from, limit);
            return limit - m_start >= MaxReplyBytes ? ReplyScan::TooLong : ReplyScan::Incomplete;
        }
        const qsizetype end = from + found;
        m_scanned += found + 1;
        QByteArrayView line = QByteArrayView(m_buffer).sliced(m_next, end - m_next);
        if (line.endsWith('\r'))
            line.chop(1);
        m_next = end + 1;
        m_searched = m_next;

        char separator = 0;
        const int lineCode = LeadingCode(line, separator);
        if (m_code < 0) {
            if (lineCode < 0) {
                reply.lines = QStringList{DecodeLine(line, utf8)};
                m_start = m_next;
                DropTaken();
                return ReplyScan::Malformed;
            }
            m_code = lineCode;
            m_lines << DecodeLine(AfterCode(line), utf8);
            if (separator != '-') {
                Finish(reply);
                return ReplyScan::Complete;
            }
        } else if (lineCode == m_code) {
            m_lines << DecodeLine(AfterCode(line), utf8);
            if (separator != '-') {
                Finish(reply);
                return ReplyScan::Complete;
            }
        } else {
            // Inside a multi-line reply, lines without its code are text.
            m_lines << DecodeLine(line, utf8);
        }
    }
}
