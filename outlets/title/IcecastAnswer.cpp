/*
 * Turns the body of an answer to an Icecast metadata update into a verdict. A streaming XML read
 * sets `confirmed` and `message` from elements that follow an `iceresponse` start element. When no
 * such element appears, the visible text of an HTML page becomes the message.
 */
#include "IcecastAnswer.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// The text of an HTML page's body, tags and the head left out.
QString HtmlBodyText(const QString &page) {
    // Greedy and spanning lines, so everything from the first `<head` to the last `</head>` goes;
    // `\b` keeps `<header` from matching.
    static const QRegularExpression head(QStringLiteral("<head\\b.*</head\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    // Each tag becomes a space rather than nothing, so text in adjacent elements does not run
    // together.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = page;
    text.remove(head);
    text.replace(tag, QStringLiteral(" "));
    // The few entities an error page uses.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

IcecastVerdict JudgeIcecastAnswer(const QByteArray &body) {
    IcecastVerdict verdict;
    bool isXmlAnswer = false;
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // `iceresponse` may sit at any depth; `message` and `return` count only once it has been
        // seen.
        if (xml.name() == u"iceresponse") {
            isXmlAnswer = true;
        } else if (isXmlAnswer && xml.name() == u"message") {
            verdict.message = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isXmlAnswer && xml.name() == u"return") {
            // Only the trimmed text "1" confirms; "0", "true" or empty leave it false.
            verdict.confirmed =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed() == u"1";
        }
    }
    // A broken XML answer confirms nothing, whatever came before the break.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        verdict.confirmed = false;
    // Without `<body`, a non-XML answer keeps an empty message.
    if (!isXmlAnswer) {
        const QString page = QString::fromUtf8(body);
        if (page.contains(QStringLiteral("<body"), Qt::CaseInsensitive))
            verdict.message = HtmlBodyText(page).trimmed();
    }
    return verdict;
}
