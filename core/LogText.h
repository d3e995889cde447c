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
class LogText {
public:
    LogText() = default;

    // Takes the whole file. Throws OravineError "No mapping for the Unicode
    // character exists in the target multi-byte code page" when the file starts
    // with the UTF-8 mark and any of its bytes are not valid UTF-8. A UTF-16 file
    // with an odd byte count loses its last byte; lone surrogates are kept. A
    // file without a byte-order mark is read in codePage (an ASCII-compatible
    // one, so lines end at the same bytes whichever it is).
    explicit LogText(QByteArray bytes, CodePage codePage = CodePage());

    LogEncoding Encoding() const { return m_encoding; }

    // Position of the first line, just after the byte-order mark.
    qsizetype Begin() const { return m_begin; }
    bool AtEnd(qsizetype pos) const { return pos >= m_end; }

    // Where the line that starts at pos ends (its line break, or the text end).
    qsizetype LineEnd(qsizetype pos) const;
    // Start of the line after the one whose break is at lineEnd.
    qsizetype NextLine(qsizetype lineEnd) const;
    bool IsBlank(qsizetype pos) const { return !AtEnd(pos) && LineEnd(pos) == pos; }

    // The characters between two positions, decoded.
    QString Decode(qsizetype from, qsizetype to) const;

private:
    char16_t UnitAt(qsizetype pos) const;

    QByteArray m_bytes;
    CodePage m_codePage;
    LogEncoding m_encoding = LogEncoding::Ansi;
    qsizetype m_unit = 1; // bytes per code unit
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
};
