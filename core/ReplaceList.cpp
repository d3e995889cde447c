#include "ReplaceList.h"

#include "PlayoutLogReader.h"

QString UpperSameLength(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text[i + 1]));
            if (QChar::requiresSurrogates(upper)) {
                *dst++ = QChar(QChar::highSurrogate(upper));
                *dst++ = QChar(QChar::lowSurrogate(upper));
            } else {
                // Would shrink the text; keep the pair so positions stay aligned.
                *dst++ = c;
                *dst++ = text[i + 1];
            }
            ++i;
            continue;
        }
        const char32_t upper = QChar::toUpper(char32_t(c.unicode()));
        *dst++ = QChar::requiresSurrogates(upper) ? c : QChar(char16_t(upper));
    }
    return out;
}

ReplaceRules::ReplaceRules(QStringView ruleText) {
    const qsizetype size = ruleText.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && ruleText[end] != u'\r' && ruleText[end] != u'\n')
            ++end;
        const QStringView line = ruleText.sliced(start, end - start);
        const qsizetype bars = line.indexOf(u"||");
        if (bars > 0)
            m_rules.push_back(
                {UpperSameLength(line.first(bars)), line.sliced(bars + 2).toString()});
        // CR LF is one line end; a lone CR or LF is one too (so LF CR makes two).
        start = end;
        if (start < size)
            start += (ruleText[start] == u'\r' && start + 1 < size && ruleText[start + 1] == u'\n')
                         ? 2
                         : 1;
    }
}

QString ReplaceRules::Apply(const QString &text) const {
    QString result = text;
    for (const Rule &rule : m_rules) {
        if (result.isEmpty())
            break;
        // The upper-cased copy has the same length as result, so a match found in
        // it marks the same characters in result.
        const QString upper = UpperSameLength(result);
        qsizetype found = upper.indexOf(rule.upperFrom);
        if (found < 0)
            continue;
        QString replaced;
        qsizetype copied = 0;
        while (found >= 0) {
            replaced += QStringView(result).sliced(copied, found - copied);
            replaced += rule.to;
            copied = found + rule.upperFrom.size();
            found = upper.indexOf(rule.upperFrom, copied);
        }
        replaced += QStringView(result).sliced(copied);
        result = std::move(replaced);
    }
    return result;
}

QString ApplyReplaceList(const QString &text, const QString &rules) {
    return ReplaceRules(rules).Apply(text);
}
