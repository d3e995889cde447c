#pragma once

#include "CodePage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// How the bytes of a playout log are read, chosen by its byte-order mark. Ansi
// is a log without one: it is read in the chosen code page.
enum class LogEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// True when bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool IsValidUtf8(QByteArrayView bytes);

// The text of a playout log, kept as the file's own bytes and decoded one line
// at a time, so a large log costs its size once and not the size of a decoded
// copy (or a list of copies) on top. Positions are byte offsets into the file.
//
// Lines end at CR LF, a lone CR or a lone LF; the first U+0000 ends the text.
//
// The text may also be only the start of a file (Complete() false), grown with
// Append as the file is read further: then a line is whole only when its line
// break and the unit after it have been read (LineIsWhole), since a CR may yet
// be followed by the LF that makes one line end of them.
class LogText {
public:
    LogText() = default;

    // Takes the whole file (complete) or its start. Throws OravineError "No
    // mapping for the Unicode character exists in the target multi-byte code
    // page" when a complete file starts with the UTF-8 mark and any of its
    // bytes are not valid UTF-8. A UTF-16 file with an odd byte count loses its
    // last byte; lone surrogates are kept. A file without a byte-order mark is
    // read in codePage (an ASCII-compatible one, so lines end at the same bytes
    // whichever it is). The start of a file must hold at least its byte-order
    // mark, and may not start with the UTF-8 one: such a file is only known to
    // be valid once it has been read whole.
    explicit LogText(QByteArray bytes, CodePage codePage = CodePage(), bool complete = true);

    LogEncoding Encoding() const { return m_encoding; }
    // The whole file is here.
    bool Complete() const { return m_complete; }
    // Adds the next bytes of the file; complete: they are its last.
    void Append(QByteArrayView more, bool complete);

    // Position of the first line, just after the byte-order mark.
    qsizetype Begin() const { return m_begin; }
    // Past the last unit, or at the first U+0000, which ends the text.
    bool AtEnd(qsizetype pos) const { return pos >= m_end || UnitAt(pos) == 0; }

    // Where the line that starts at pos ends (its line break, a U+0000, or the
    // end of what has been read).
    qsizetype LineEnd(qsizetype pos) const;
    // Start of the line after the one whose break is at lineEnd.
    qsizetype NextLine(qsizetype lineEnd) const;
    // A line of length zero; pos must be a line's start.
    bool IsBlank(qsizetype pos) const { return !AtEnd(pos) && IsBreak(pos); }
    // Whether the line ending at lineEnd has been read far enough to be cut
    // and stepped over; always true for a complete text.
    bool LineIsWhole(qsizetype lineEnd) const { return m_complete || lineEnd + m_unit < m_end; }

    // The bytes between two positions.
    QByteArrayView Bytes(qsizetype from, qsizetype to) const {
        return QByteArrayView(m_bytes.constData() + from, to - from);
    }
    // Whether the bytes between two positions are those the code page writes
    // for what they decode to: a log without a byte-order mark in a one-byte
    // code page, where they do.
    bool GivesBack(qsizetype from, qsizetype to) const {
        return m_encoding == LogEncoding::Ansi && m_codePage.GivesBack(Bytes(from, to));
    }
    // The characters between two positions, decoded.
    QString Decode(qsizetype from, qsizetype to) const;
    // Decode into out, reusing its memory.
    void DecodeInto(qsizetype from, qsizetype to, QString &out) const;
    // The characters between two positions, decoded into buffer, which may
    // be left longer than they are: a pass that decodes line after line
    // only grows it.
    QStringView DecodeView(qsizetype from, qsizetype to, QString &buffer) const;

    // Gives the memory of the bytes before pos back to the system: they are
    // never read again. Positions stay as they were.
    void Discard(qsizetype pos);

private:
    char16_t UnitAt(qsizetype pos) const {
        const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData()) + pos;
        switch (m_encoding) {
        case LogEncoding::Utf16LE:
            return char16_t(p[0] | (p[1] << 8));
        case LogEncoding::Utf16BE:
            return char16_t((p[0] << 8) | p[1]);
        default:
            return p[0];
        }
    }
    bool IsBreak(qsizetype pos) const {
        const char16_t unit = UnitAt(pos);
        return unit == u'\r' || unit == u'\n';
    }
    // Sets m_end after the whole units read.
    void FindEnd();
    // Throws the mapping error when the bytes after the UTF-8 mark are no UTF-8.
    void CheckUtf8() const;

    QByteArray m_bytes;
    CodePage m_codePage;
    LogEncoding m_encoding = LogEncoding::Ansi;
    qsizetype m_unit = 1; // bytes per code unit
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    qsizetype m_discarded = 0;
    bool m_complete = true;
};
