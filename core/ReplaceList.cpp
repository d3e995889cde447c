#include "ReplaceList.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bitset>
#include <limits>
#include <optional>

namespace {

// Writes the same-length upper case of text to out, which holds text.size()
// units. ASCII, by far the most common, takes the short way.
void UpperInto(QStringView text, char16_t *out) {
    const qsizetype size = text.size();
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            *out++ = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, in[i + 1]));
            if (QChar::requiresSurrogates(upper)) {
                *out++ = QChar::highSurrogate(upper);
                *out++ = QChar::lowSurrogate(upper);
            } else {
                // Would shrink the text; keep the pair so positions stay aligned.
                *out++ = c;
                *out++ = in[i + 1];
            }
            ++i;
            continue;
        }
        const char32_t upper = QChar::toUpper(char32_t(c));
        *out++ = QChar::requiresSurrogates(upper) ? c : char16_t(upper);
    }
}

// Upper-cases text character by character with the simple (one-to-one) case
// mapping, so the result has the same length and positions as the input:
// «ß» stays «ß» instead of growing into «SS».
QString UpperSameLength(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    UpperInto(text, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

// Which characters and which pairs of neighbouring characters a text holds,
// hashed into a few bits: a rule whose start is missing cannot match, so most
// fields skip most rules without a search.
class StartSet {
public:
    explicit StartSet(QStringView text) {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            m_single.set(SingleBit(text[i].unicode()));
            if (i + 1 < size)
                m_pair.set(PairBit(text[i].unicode(), text[i + 1].unicode()));
        }
    }
    bool MayHold(QStringView needle) const {
        if (needle.size() == 1)
            return m_single.test(SingleBit(needle[0].unicode()));
        return m_pair.test(PairBit(needle[0].unicode(), needle[1].unicode()));
    }

private:
    static size_t SingleBit(char16_t c) { return (c ^ (c >> 8)) & 255; }
    static size_t PairBit(char16_t a, char16_t b) { return (a * 31u + b) & 1023; }

    std::bitset<256> m_single;
    std::bitset<1024> m_pair;
};

} // namespace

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
    // Without a bound the only limit is what a QString can hold.
    return *Apply(text, std::numeric_limits<qsizetype>::max());
}

std::optional<QString> ReplaceRules::Apply(const QString &text, qsizetype maxChars) const {
    const qsizetype bound = std::max(maxChars, text.size());
    QString result = text;
    if (m_rules.empty() || result.isEmpty())
        return result;
    // The upper-cased copy has the same length as result, so a match found in
    // it marks the same characters in result. It is made again only after a
    // rule has changed the text.
    QVarLengthArray<char16_t, 256> upper(result.size());
    UpperInto(result, upper.data());
    std::optional<StartSet> starts(std::in_place, QStringView(upper.data(), upper.size()));
    for (const Rule &rule : m_rules) {
        const QStringView upperView(upper.data(), upper.size());
        if (!starts->MayHold(rule.upperFrom))
            continue;
        qsizetype found = upperView.indexOf(rule.upperFrom);
        if (found < 0)
            continue;
        QString replaced;
        qsizetype copied = 0;
        while (found >= 0) {
            // In this order the sum cannot overflow: each part is at most bound.
            if (found - copied > bound - replaced.size() ||
                rule.to.size() > bound - replaced.size() - (found - copied))
                return std::nullopt;
            replaced += QStringView(result).sliced(copied, found - copied);
            replaced += rule.to;
            copied = found + rule.upperFrom.size();
            found = upperView.indexOf(rule.upperFrom, copied);
        }
        if (result.size() - copied > bound - replaced.size())
            return std::nullopt;
        replaced += QStringView(result).sliced(copied);
        result = std::move(replaced);
        if (result.isEmpty())
            break;
        upper.resize(result.size());
        UpperInto(result, upper.data());
        starts.emplace(QStringView(upper.data(), upper.size()));
    }
    return result;
}

QString ApplyReplaceList(const QString &text, const QString &rules) {
    return ReplaceRules(rules).Apply(text);
}
