/*
 * Pulls entry names out of a listing's raw bytes one line at a time. ForEachName splits on LF,
 * drops a trailing CR and skips empty lines, decodes each line by the listing's utf8 flag and
 * passes it to MlsdEntryName or ListEntryName according to its format. Both readers give an empty
 * name for unreadable lines and for "." and "..", and ForEachName skips empty names, so visit sees
 * only real entries.
 */
#include "FtpListing.h"

#include <QRegularExpression>

namespace {

bool IsFolderItself(const QString &name) {
    return name == u"." || name == u"..";
}

} // namespace

QString MlsdEntryName(const QString &line) {
    qsizetype nameStart = -1;
    // A line starting with a blank carries no facts, so the name begins right after that blank.
    if (line.startsWith(QLatin1Char(' '))) {
        nameStart = 1;
    } else {
        const qsizetype factsEnd = line.indexOf(QLatin1String("; "));
        if (factsEnd < 0)
            return {};
        nameStart = factsEnd + 2;
        // "cdir" and "pdir" entries name the folder itself and its parent.
        const QString facts = line.left(factsEnd + 1).toLower();
        // Facts are compared in lower case, and the ";" kept at their end lets "type=cdir;" match
        // only a whole fact, either first or right after another fact's ";".
        if (facts.startsWith(QLatin1String("type=cdir;")) ||
            facts.contains(QLatin1String(";type=cdir;")) ||
            facts.startsWith(QLatin1String("type=pdir;")) ||
            facts.contains(QLatin1String(";type=pdir;")))
            return {};
    }
    const QString name = line.mid(nameStart);
    return IsFolderItself(name) ? QString() : name;
}

QString ListEntryName(const QString &line) {
    // Permissions, links, owner (and group), size, month, day, time or year, name.
    static const QRegularExpression unixLine(QStringLiteral(
        "^([-dlbcpsD])[-rwxsStTlL]{9}\\S*\\s+\\d+\\s+.*?\\s\\d+\\s+[A-Za-z]{3}\\s+\\d{1,2}\\s+"
        "(?:\\d{1,2}:\\d{2}|\\d{4}) (.+)$"));
    static const QRegularExpression dosLine(QStringLiteral(
        "^\\d{2}-\\d{2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:[AaPp][Mm])?\\s+(?:<DIR>|\\d+)\\s+(.+)$"));

    QString name;
    // For "lrwxrwxrwx 1 u g 9 Jan 1 2024 a -> b", capture 1 is "l" and capture 2 is "a -> b", so
    // the name becomes "a".
    if (const auto unixMatch = unixLine.match(line); unixMatch.hasMatch()) {
        name = unixMatch.captured(2);
        if (unixMatch.captured(1) == u"l") {
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow > 0)
                name.truncate(arrow);
        }
    } else if (const auto dos = dosLine.match(line); dos.hasMatch()) {
        name = dos.captured(1);
    }
    return IsFolderItself(name) ? QString() : name;
}

void FtpListing::ForEachName(const std::function<bool(const QString &name)> &visit) const {
    const QByteArrayView all(bytes);
    qsizetype start = 0;
    while (start < all.size()) {
        // When the bytes end with LF, start moves past the last byte and the loop ends without an
        // extra empty line.
        qsizetype end = all.sliced(start).indexOf('\n');
        end = end < 0 ? all.size() : start + end;
        QByteArrayView line = all.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QString text = utf8 ? QString::fromUtf8(line) : QString::fromLatin1(line);
        const QString name =
            format == ListingFormat::Mlsd ? MlsdEntryName(text) : ListEntryName(text);
        if (!name.isEmpty() && !visit(name))
            return;
    }
}
