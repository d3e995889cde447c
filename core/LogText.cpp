#include "LogText.h"

#include "MemoryPages.h"
#include "OravineError.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool InRange(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

bool StartsWith(const QByteArray &bytes, QByteArrayView mark) {
    return bytes.size() >= mark.size() &&
           std::memcmp(bytes.constData(), mark.data(), mark.size()) == 0;
}

} // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Well-formed sequences: the lead byte fixes the length and the range of
        // the first continuation byte; the others are 80-BF.
        qsizetype length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (InRange(b, 0xC2, 0xDF)) {
            length = 2;
        } else if (InRange(b, 0xE0, 0xEF)) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong below
            else if (b == 0xED)
                high = 0x9F; // surrogates above
        } else if (InRange(b, 0xF0, 0xF4)) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || !InRange(p[i + 1], low, high))
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if (!InRange(p[i + k], 0x80, 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

LogText::LogText(QByteArray bytes, CodePage codePage, bool complete)
    : m_bytes(std::move(bytes))
    , m_codePage(std::move(codePage))
    , m_complete(complete) {
    if (StartsWith(m_bytes, "\xEF\xBB\xBF")) {
        m_encoding = LogEncoding::Utf8;
        m_begin = 3;
        if (m_complete)
            CheckUtf8();
    } else if (StartsWith(m_bytes, "\xFF\xFE")) {
        m_encoding = LogEncoding::Utf16LE;
        m_begin = 2;
    } else if (StartsWith(m_bytes, "\xFE\xFF")) {
        m_encoding = LogEncoding::Utf16BE;
        m_begin = 2;
    }
    m_unit = (m_encoding == LogEncoding::Utf16LE || m_encoding == LogEncoding::Utf16BE) ? 2 : 1;
    FindEnd();
}

void LogText::FindEnd() {
    // A trailing half code unit is no character. The first U+0000 ends the
    // text too; the line scan stops there (see AtEnd), so the file is not
    // searched for it ahead of the lines.
    m_end = m_begin + (m_bytes.size() - m_begin) / m_unit * m_unit;
}

void LogText::CheckUtf8() const {
    // The whole file, also what follows a U+0000.
    if (!IsValidUtf8(QByteArrayView(m_bytes).sliced(m_begin)))
        throw OravineError(
            QStringLiteral(
                "No mapping for the Unicode character exists in the target multi-byte code page"),
            Outlet::PlayoutLog);
}

void LogText::Append(QByteArrayView more, bool complete) {
    if (m_complete)
        return;
    m_bytes.append(more);
    if (complete && m_encoding == LogEncoding::Utf8)
        CheckUtf8();
    m_complete = complete;
    FindEnd();
}

qsizetype LogText::LineEnd(qsizetype pos) const {
    if (m_unit == 1) {
        const char *data = m_bytes.constData();
        const char *p = data + pos;
        const char *end = data + m_end;
#if defined(__SSE2__)
        // Sixteen bytes at a time: a bit for each byte that is CR, LF or U+0000.
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        const __m128i nul = _mm_setzero_si128();
        for (; end - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned found = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                             _mm_cmpeq_epi8(v, nul))));
            if (found)
                return p - data + std::countr_zero(found);
        }
#endif
        // Eight bytes at a time: a byte equal to CR, LF or U+0000 is zero
        // after the XOR, and the lowest such byte marks the first of them.
        static_assert(std::endian::native == std::endian::little);
        constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
        const auto zeros = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
        for (; p + 8 <= end; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t found =
                zeros(word ^ (Ones * '\r')) | zeros(word ^ (Ones * '\n')) | zeros(word);
            if (found)
                return p - data + std::countr_zero(found) / 8;
        }
        while (p < end && *p != '\r' && *p != '\n' && *p != 0)
            ++p;
        return p - data;
    }
    while (pos < m_end) {
        const char16_t unit = UnitAt(pos);
        if (unit == u'\r' || unit == u'\n' || unit == 0)
            return pos;
        pos += m_unit;
    }
    return m_end;
}

qsizetype LogText::NextLine(qsizetype lineEnd) const {
    if (AtEnd(lineEnd))
        return lineEnd;
    const bool crLf =
        UnitAt(lineEnd) == u'\r' && lineEnd + m_unit < m_end && UnitAt(lineEnd + m_unit) == u'\n';
    return lineEnd + (crLf ? 2 : 1) * m_unit;
}

QString LogText::Decode(qsizetype from, qsizetype to) const {
    QString out;
    DecodeInto(from, to, out);
    return out;
}

void LogText::DecodeInto(qsizetype from, qsizetype to, QString &out) const {
    const QByteArrayView bytes = QByteArrayView(m_bytes).sliced(from, to - from);
    switch (m_encoding) {
    case LogEncoding::Ansi:
        m_codePage.DecodeInto(bytes, out);
        return;
    case LogEncoding::Utf8:
        DecodeUtf8Into(bytes, out);
        return;
    case LogEncoding::Utf16LE:
    case LogEncoding::Utf16BE: {
        out.resize(bytes.size() / 2);
        auto *dst = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype pos = from; pos < to; pos += 2)
            *dst++ = UnitAt(pos);
        return;
    }
    }
}

QStringView LogText::DecodeView(qsizetype from, qsizetype to, QString &buffer) const {
    if (m_encoding != LogEncoding::Ansi || m_codePage.IsUtf8()) {
        DecodeInto(from, to, buffer);
        return buffer;
    }
    // One unit a byte.
    const qsizetype size = to - from;
    if (buffer.size() < size)
        buffer.resize(size);
    char16_t *out = reinterpret_cast<char16_t *>(buffer.data());
    m_codePage.DecodeOneByteInto(Bytes(from, to), out);
    return QStringView(out, size);
}

void LogText::Discard(qsizetype pos) {
    // In steps of a mebibyte: one call per step, not per line.
    constexpr qsizetype Step = 1 << 20;
    if (pos - m_discarded < Step || !m_bytes.isDetached())
        return;
    DiscardPages(m_bytes.data() + m_discarded, m_bytes.data() + pos);
    m_discarded = pos;
}
