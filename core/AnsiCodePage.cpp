#include "AnsiCodePage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ansi {
namespace {

// The only part of Windows-1252 that differs from Latin-1: bytes 0x80-0x9F.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

char EncodeUnit(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return DefaultChar;
}

} // namespace

QByteArray Encode(const QString &text) {
    QByteArray out;
    AppendEncoded(out, text);
    return out;
}

QString Decode(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    DecodeInto(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

void DecodeInto(QByteArrayView bytes, char16_t *out) {
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    // Eight ASCII bytes at a time: the common case, and the same as below.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080u)
            break;
        for (int k = 0; k < 8; ++k)
            out[i + k] = in[i + k];
    }
    for (; i < size; ++i) {
        const unsigned char b = in[i];
        out[i] = (b >= 0x80 && b <= 0x9F) ? HighControls[b - 0x80] : char16_t(b);
    }
}

void AppendEncoded(QByteArray &out, QStringView text) {
    // One byte per unit at most; the array is cut to what was written.
    const qsizetype used = out.size();
    out.resize(used + text.size());
    out.resize(used + EncodeInto(text, out.data() + used));
}

qsizetype EncodeInto(QStringView text, char *out, bool *exact) {
    char *dst = out;
    const qsizetype size = text.size();
    const char16_t *src = text.utf16();
    bool held = true;
    qsizetype i = 0;
    // Four ASCII units at a time: the common case, and the same as below.
    for (; i + 4 <= size; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        if (word & 0xFF80FF80FF80FF80u)
            break;
        for (int k = 0; k < 4; ++k)
            *dst++ = static_cast<char>(src[i + k]);
    }
    for (; i < size; ++i) {
        const char16_t unit = src[i];
        if (unit < 0x80) {
            *dst++ = static_cast<char>(unit);
            continue;
        }
        if (QChar::isSurrogate(unit)) {
            // One character outside the BMP: one default character, not two.
            if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(src[i + 1]))
                ++i;
            *dst++ = DefaultChar;
            held = false;
            continue;
        }
        const char byte = EncodeUnit(unit);
        held = held && byte != DefaultChar;
        *dst++ = byte;
    }
    if (exact && !held)
        *exact = false;
    return dst - out;
}

} // namespace ansi
