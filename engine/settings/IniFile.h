#pragma once

#include <QList>
#include <QString>
#include <optional>

// An INI text document held in memory, edited key by key. Section and key names
// match without regard to case; the first section and the first key of a name win.
// Writing a key replaces its value in place, adds the key at the end of its section,
// or adds the section at the end of the document; every other line stays as it was.
class IniFile {
public:
    // An empty document (what a missing file reads as), ANSI-encoded when saved.
    IniFile() = default;

    // Reads the file at path; a missing file gives an empty document. The file is
    // UTF-16LE when it begins with FF FE, else Windows-1252. Throws OravineError
    // when the file exists but cannot be read.
    static IniFile Load(const QString &path);

    // Parses file bytes (encoding chosen as for Load).
    static IniFile FromBytes(const QByteArray &bytes);

    // The value of a key: blanks at both ends and one pair of enclosing ' or "
    // quotes removed. Not cut to any length; nothing when the key is missing.
    std::optional<QString> Value(const QString &section, const QString &key) const;

    // The blanks Value() strips: space and tab.
    static bool IsBlank(QChar c);
    // Whether Value() would strip a pair of quotes from text: it is at least two
    // characters long and begins and ends with the same ' or ".
    static bool IsQuoted(const QString &text);

    // Sets a key's value as one line. The value must not hold CR or LF.
    void SetValue(const QString &section, const QString &key, const QString &value);

    // The whole document in its encoding (UTF-16LE with its byte-order mark when it
    // was read so, else Windows-1252 without one).
    QByteArray ToBytes() const;

    // Replaces the file at path with ToBytes() atomically (temporary file in the same
    // folder, flushed, then renamed). On any failure throws OravineError("Unable to
    // write to " + full path) and the old file is untouched.
    void Save(const QString &path) const;

private:
    struct Line {
        QString text;
        QString eol; // the line's own terminator; empty only for an unterminated last line
    };

    int FindSection(const QString &section) const;
    int SectionEnd(int headerIndex) const;
    int FindKey(int headerIndex, const QString &key) const;
    void Insert(int at, const QString &text);

    QList<Line> m_lines;
    QString m_leadingMarks; // byte-order marks after the first one (UTF-16 only)
    bool m_utf16 = false;
};
