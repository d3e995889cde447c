#include "IniFile.h"

#include "AnsiCodePage.h"
#include "OravineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString TrimBlanks(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IniFile::IsBlank(text[begin]))
        ++begin;
    while (end > begin && IniFile::IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The name in a section line "[name]", or nothing for any other line.
std::optional<QString> SectionName(const QString &line) {
    const QString trimmed = TrimBlanks(line);
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return TrimBlanks(trimmed.mid(1, close - 1));
}

// The key of a key line "key=value", or nothing for comments and other lines.
std::optional<QString> KeyName(const QString &line) {
    const QString trimmed = TrimBlanks(line);
    if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return std::nullopt;
    return TrimBlanks(trimmed.left(equals));
}

bool SameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString FullPath(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool IniFile::IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool IniFile::IsQuoted(const QString &text) {
    return text.size() >= 2 && text.front() == text.back() &&
           (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''));
}

IniFile IniFile::Load(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return IniFile();
    if (!file.open(QIODevice::ReadOnly))
        throw OravineError(QStringLiteral("Unable to read ") + FullPath(path));
    return FromBytes(file.readAll());
}

IniFile IniFile::FromBytes(const QByteArray &bytes) {
    IniFile ini;
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        ini.m_utf16 = true;
        // Unit by unit: QString::fromUtf16 would take a second mark FE FF for
        // big-endian and read (and later write) the whole file byte-swapped.
        const qsizetype units = (bytes.size() - 2) / 2;
        text.resize(units);
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + 2;
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
        // A mark written twice (an editor adding one to a text that has it) is
        // kept for writing, but does not hide the first line from the reader.
        qsizetype marks = 0;
        while (marks < text.size() && text[marks] == QChar(0xFEFF))
            ++marks;
        ini.m_leadingMarks = text.left(marks);
        text.remove(0, marks);
    } else {
        text = ansi::Decode(bytes);
    }
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') &&
               text[end] != QLatin1Char('\n'))
            ++end;
        Line line{text.mid(start, end - start), QString()};
        if (end < text.size()) {
            const bool crlf = text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
                              text[end + 1] == QLatin1Char('\n');
            line.eol = text.mid(end, crlf ? 2 : 1);
        }
        start = end + line.eol.size();
        ini.m_lines.append(line);
    }
    return ini;
}

int IniFile::FindSection(const QString &section) const {
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = SectionName(m_lines[i].text);
        if (name && SameName(*name, section))
            return i;
    }
    return -1;
}

int IniFile::SectionEnd(int headerIndex) const {
    int i = headerIndex + 1;
    while (i < m_lines.size() && !SectionName(m_lines[i].text))
        ++i;
    return i;
}

int IniFile::FindKey(int headerIndex, const QString &key) const {
    const int end = SectionEnd(headerIndex);
    for (int i = headerIndex + 1; i < end; ++i) {
        const auto name = KeyName(m_lines[i].text);
        if (name && SameName(*name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::Value(const QString &section, const QString &key) const {
    const int header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const int at = FindKey(header, key);
    if (at < 0)
        return std::nullopt;
    const QString &line = m_lines[at].text;
    QString value = TrimBlanks(line.mid(line.indexOf(QLatin1Char('=')) + 1));
    if (IsQuoted(value))
        value = value.mid(1, value.size() - 2);
    return value;
}

void IniFile::Insert(int at, const QString &text) {
    // The line before the new one may be an unterminated last line.
    if (at > 0 && m_lines[at - 1].eol.isEmpty())
        m_lines[at - 1].eol = CrLf;
    m_lines.insert(at, Line{text, CrLf});
}

void IniFile::SetValue(const QString &section, const QString &key, const QString &value) {
    Q_ASSERT(!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')));
    int header = FindSection(section);
    if (header < 0) {
        Insert(m_lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        Insert(m_lines.size(), key + QLatin1Char('=') + value);
        return;
    }
    const int at = FindKey(header, key);
    if (at >= 0) {
        // Keep the key as it was spelt in the file.
        m_lines[at].text = *KeyName(m_lines[at].text) + QLatin1Char('=') + value;
        return;
    }
    // After the section's last non-blank line, so blank lines that part sections stay.
    int last = SectionEnd(header) - 1;
    while (last > header && TrimBlanks(m_lines[last].text).isEmpty())
        --last;
    Insert(last + 1, key + QLatin1Char('=') + value);
}

QByteArray IniFile::ToBytes() const {
    QString text = m_leadingMarks;
    for (const Line &line : m_lines)
        text += line.text + line.eol;
    if (!m_utf16)
        return ansi::Encode(text);
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    return bytes;
}

void IniFile::Save(const QString &path) const {
    const QString fullPath = FullPath(path);
    const OravineError failure(QStringLiteral("Unable to write to ") + fullPath);
    const QFileInfo info(path);
    // Replacing by rename would get past a write-protected file; honour the protection.
    if (info.exists() && !info.isWritable())
        throw failure;
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails when the disk is full is not
    // seen by commit(), which would then put the part that fit in place of
    // the whole file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure;
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError || !file.commit())
        throw failure;
}
