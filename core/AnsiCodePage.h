#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The 8-bit "ANSI" code page of the system. Windows-1252 stands for it on every
// platform, so files written here read the same on the station's Windows machines.
namespace ansi {

// Characters Windows-1252 cannot hold are written as this default character.
inline constexpr char DefaultChar = '?';

// Encodes text as Windows-1252. Each character the code page cannot hold becomes
// one DefaultChar: a surrogate pair (one character outside the BMP) gives one,
// a lone surrogate gives one. Never fails.
QByteArray Encode(const QString &text);

// Decodes Windows-1252 bytes, one character per byte. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of
// the same value, as Windows does, so Decode followed by Encode gives the bytes back.
QString Decode(QByteArrayView bytes);

// Decode into out, which holds bytes.size() units.
void DecodeInto(QByteArrayView bytes, char16_t *out);

// Encode, appended to out: the same bytes as out += Encode(text).
void AppendEncoded(QByteArray &out, QStringView text);

// Encode into out, which has room for text.size() bytes; returns how many it
// wrote. Clears *exact, when given, if a character became DefaultChar.
qsizetype EncodeInto(QStringView text, char *out, bool *exact = nullptr);

} // namespace ansi
