#include "PasswordMask.h"

#include <QList>

namespace {

const QString Mask = QStringLiteral("*****");

char32_t Folded(char32_t c) {
    return QChar::toCaseFolded(c);
}

// The code point at `i` and the number of UTF-16 units it takes.
std::pair<char32_t, qsizetype> CodePointAt(const QString &text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The length of "%HH%HH.." spelling `bytes` at `i` (hex in either case), or 0.
qsizetype PercentBytesAt(const QString &text, qsizetype i, const QByteArray &bytes) {
    qsizetype at = i;
    for (const char byte : bytes) {
        if (at + 2 >= text.size() || text[at] != u'%')
            return 0;
        const int high = HexValue(text[at + 1]);
        const int low = HexValue(text[at + 2]);
        if (high < 0 || low < 0 || (high << 4 | low) != static_cast<unsigned char>(byte))
            return 0;
        at += 3;
    }
    return at - i;
}

// The length of "&#NN;" or "&#xHH;" (the ";" optional, as HTML has it) for
// `cp` at `i`, or 0.
qsizetype NumericReferenceAt(const QString &text, qsizetype i, char32_t cp) {
    if (i + 2 >= text.size() || text[i] != u'&' || text[i + 1] != u'#')
        return 0;
    qsizetype at = i + 2;
    const bool hex = text[at] == u'x' || text[at] == u'X';
    if (hex)
        ++at;
    const qsizetype digitsStart = at;
    quint64 value = 0;
    while (at < text.size() && value <= 0x10FFFF) {
        const int digit =
            hex ? HexValue(text[at])
                : (text[at].isDigit() && text[at].unicode() < 128 ? text[at].unicode() - u'0' : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + quint64(digit);
        ++at;
    }
    if (at == digitsStart || value != cp)
        return 0;
    if (at < text.size() && text[at] == u';')
        ++at;
    return at - i;
}

// The length of the named reference for `cp` at `i` ("&amp;" and the like,
// letters in any case), or 0.
qsizetype NamedReferenceAt(const QString &text, qsizetype i, char32_t cp) {
    QString name;
    switch (cp) {
    case U'&':
        name = QStringLiteral("&amp;");
        break;
    case U'<':
        name = QStringLiteral("&lt;");
        break;
    case U'>':
        name = QStringLiteral("&gt;");
        break;
    case U'"':
        name = QStringLiteral("&quot;");
        break;
    case U'\'':
        name = QStringLiteral("&apos;");
        break;
    default:
        return 0;
    }
    return QStringView(text).mid(i).startsWith(name, Qt::CaseInsensitive) ? name.size() : 0;
}

// The length of `bytes` read as Latin-1 at `i`, letters in any case, or 0.
qsizetype Latin1BytesAt(const QString &text, qsizetype i, const QByteArray &bytes) {
    if (i + bytes.size() > text.size())
        return 0;
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        if (Folded(text[i + k].unicode()) != Folded(static_cast<unsigned char>(bytes[k])))
            return 0;
    }
    return bytes.size();
}

// Every length that one of the forms of `cp` takes at `i`.
QList<qsizetype> FormsAt(const QString &text, qsizetype i, char32_t cp) {
    QList<qsizetype> lengths;
    const auto add = [&lengths](qsizetype length) {
        if (length > 0 && !lengths.contains(length))
            lengths.append(length);
    };
    const auto [here, width] = CodePointAt(text, i);
    if (Folded(here) == Folded(cp))
        add(width);
    if (cp == U' ' && text[i] == u'+')
        add(1);
    // The letter's case may have changed before it was encoded.
    for (const char32_t variant : {cp, QChar::toLower(cp), QChar::toUpper(cp)}) {
        const QByteArray utf8 = QString::fromUcs4(&variant, 1).toUtf8();
        add(PercentBytesAt(text, i, utf8));
        if (variant >= 0x80) {
            add(Latin1BytesAt(text, i, utf8));
            if (variant < 0x100)
                add(PercentBytesAt(text, i, QByteArray(1, char(variant))));
        }
        add(NumericReferenceAt(text, i, variant));
    }
    add(NamedReferenceAt(text, i, cp));
    return lengths;
}

// `text` with its lines unfolded: each line break (CR, LF) left out with the
// blanks and tabs that follow it, as a server that wraps its text at some
// width puts them anywhere, inside an encoded character too. `origin` gets
// the index in `text` of each character kept.
QString Unfolded(const QString &text, QList<qsizetype> &origin) {
    QString flat;
    flat.reserve(text.size());
    origin.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'\r' && text[i] != u'\n') {
            flat += text[i];
            origin.append(i);
            ++i;
            continue;
        }
        while (i < text.size() && (text[i] == u'\r' || text[i] == u'\n'))
            ++i;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    }
    return flat;
}

// The end of an occurrence of `secret` from its character `k` on, starting
// at `i`, or -1.
qsizetype MatchFrom(const QString &text, qsizetype i, const QList<uint> &secret, qsizetype k) {
    if (k == secret.size())
        return i;
    if (i >= text.size())
        return -1;
    for (const qsizetype length : FormsAt(text, i, secret[k])) {
        const qsizetype end = MatchFrom(text, i + length, secret, k + 1);
        if (end >= 0)
            return end;
    }
    return -1;
}

} // namespace

QString MaskPassword(const QString &text, const QString &password) {
    if (password.isEmpty())
        return text;
    const QList<uint> secret = password.toUcs4();
    QList<qsizetype> origin;
    const QString flat = Unfolded(text, origin);
    QString masked;
    masked.reserve(text.size());
    qsizetype copied = 0; // the part of `text` before this is in `masked`
    qsizetype i = 0;
    while (i < flat.size()) {
        const qsizetype end = MatchFrom(flat, i, secret, 0);
        if (end > i) {
            // The line breaks inside an occurrence go with it.
            masked += QStringView(text).sliced(copied, origin[i] - copied);
            masked += Mask;
            copied = origin[end - 1] + 1;
            i = end;
        } else {
            ++i;
        }
    }
    masked += QStringView(text).sliced(copied);
    return masked;
}

QString MaskSecrets(const QString &text, const QStringList &secrets) {
    QString masked = text;
    for (const QString &secret : secrets)
        masked = MaskPassword(masked, secret);
    return masked;
}
