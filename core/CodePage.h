#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

// The code page of playout logs without a byte-order mark and of the published
// text and HTML (Settings.ini [Settings] CodePage). Windows-1252 is the default
// and stays byte for byte what it was; UTF-8 is written without a byte-order
// mark; the other choices are the usual 8-bit code pages.
//
// The 8-bit pages come from Qt's converters (ICU on Debian): their 256 byte
// values are decoded once and kept, so a line costs a table look-up instead of
// a converter call. A character a page cannot hold is written as '?', the
// Windows default character of every one of them (Qt's converters would write
// the control character SUB), and one character outside the BMP gives one '?'.
// Bytes a page leaves undefined read as U+FFFD. UTF-8 holds every character;
// only a lone surrogate, which is none, is written as '?' there too.
//
// UTF-8 logs are read leniently: a byte sequence that is not UTF-8 reads as
// U+FFFD and the song still gets published. (A log that starts with the UTF-8
// mark is still checked strictly, as before.)
class CodePage {
public:
    // Windows-1252.
    CodePage();

    // The code page a name stands for, matched without regard to case and
    // through the aliases Qt knows ("cp1251", "latin1", "utf8"), or nothing
    // when it is not one of OfferedNames().
    static std::optional<CodePage> FromName(const QString &name);

    // FromName, falling back to Windows-1252 for an unknown name; message then
    // gets UnknownCodePageMessage(name), else it is cleared. An empty name is
    // the default and no error.
    static CodePage FromSetting(const QString &name, QString *message = nullptr);

    // The names offered for choice, Windows-1252 first, as the setting stores
    // them and as the HTML <meta charset> names them.
    static QStringList OfferedNames();

    // The offered name ("windows-1252", "UTF-8", "ISO-8859-5", ...).
    QString Name() const;
    bool IsWindows1252() const { return m_kind == Kind::Windows1252; }
    bool IsUtf8() const { return m_kind == Kind::Utf8; }

    // Bytes to text; never fails.
    QString Decode(QByteArrayView bytes) const;
    // Text to bytes; never fails (see the class comment for what cannot be held).
    QByteArray Encode(QStringView text) const;

    // Decode into out, replacing what it held; its memory is reused, so a pass
    // that decodes line after line allocates only for its longest line.
    void DecodeInto(QByteArrayView bytes, QString &out) const;
    // DecodeInto for a one-byte page (not UTF-8): out holds bytes.size() units.
    void DecodeOneByteInto(QByteArrayView bytes, char16_t *out) const;
    // Encode, appended to out: the same bytes as out += Encode(text).
    void AppendEncoded(QByteArray &out, QStringView text) const;
    // Whether Encode(Decode(bytes)) gives bytes back: then text read from
    // them may be written as they are. Only in a one-byte page.
    bool GivesBack(QByteArrayView bytes) const;
    // The most bytes Encode gives for `units` UTF-16 units.
    qsizetype MaxEncodedBytes(qsizetype units) const { return IsUtf8() ? 3 * units : units; }
    // Encode into out, which has room for MaxEncodedBytes(text.size()); returns
    // how many bytes it wrote. Clears *exact, when given, if a character could
    // not be held (Decode would not give it back).
    qsizetype EncodeInto(QStringView text, char *out, bool *exact = nullptr) const;

    bool operator==(const CodePage &other) const { return Name() == other.Name(); }

    // An 8-bit page's byte values; built once per page, shared by its copies.
    struct Table;

private:
    enum class Kind { Windows1252, Utf8, SingleByte };

    CodePage(Kind kind, std::shared_ptr<const Table> table);

    Kind m_kind = Kind::Windows1252;
    std::shared_ptr<const Table> m_table; // SingleByte only
};

// QString::fromUtf8 into out, reusing its memory for a line of ASCII.
void DecodeUtf8Into(QByteArrayView bytes, QString &out);

// "Unknown code page "<name>" in [Settings] CodePage; windows-1252 is used
// instead".
QString UnknownCodePageMessage(const QString &name);
