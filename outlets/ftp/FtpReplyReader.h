#pragma once

#include "FtpReplies.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

enum class ReplyScan { Incomplete, Complete, Malformed, TooLong };

// Cuts the bytes of the control connection into replies: single-line
// "123 text" or multi-line "123-" ... "123 text". Bytes may arrive in any
// pieces; each byte is looked at once, however many pieces a reply comes in,
// so an endless reply costs time in proportion to its length only.
class FtpReplyReader {
public:
    // A reply longer than this is not an FTP reply; no more of it is read.
    static constexpr qsizetype MaxReplyBytes = 1 << 20;

    // Adds bytes as they arrived from the server.
    void Append(QByteArrayView bytes);

    // Takes the first complete reply, decoding its text as UTF-8 or else
    // ISO 8859-1. Incomplete: more bytes are needed. Malformed: the first
    // line of a reply does not begin with a three-digit code; that line is
    // taken and left in `reply.Lines`. TooLong: the reply has reached
    // MaxReplyBytes without its last line; the reader is then of no more use.
    ReplyScan Take(bool utf8, FtpReply &reply);

    // The bytes not yet taken as a whole reply.
    QByteArrayView Pending() const;

    // How many bytes have been looked at for line ends so far.
    qint64 ScannedBytes() const { return m_scanned; }

    // Forgets everything, for a new connection.
    void Clear();

private:
    void Finish(FtpReply &reply);
    void DropTaken();

    QByteArray m_buffer;
    qsizetype m_start = 0;    // first byte of the reply being read
    qsizetype m_next = 0;     // first byte of the line being read
    qsizetype m_searched = 0; // no line end lies before this offset
    int m_code = -1;          // the reply's code once its first line is read
    QStringList m_lines;      // its lines read so far
    qint64 m_scanned = 0;
};
