#include "ReplaceList.h"

#include <algorithm>
#include <limits>

namespace {

char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

char16_t FoldOther(const char16_t *text, qsizetype size, qsizetype i);

// The simple upper case of the character at position i, as the unit that
// stands there: a surrogate pair is one character, and a character whose upper
// case would change the number of units keeps its own form, so the folded text
// lines up with the text unit for unit («ß» stays «ß» instead of growing into
// «SS»).
inline char16_t FoldAt(const char16_t *text, qsizetype size, qsizetype i) {
    const char16_t c = text[i];
    return c < 0x80 ? AsciiUpper(c) : FoldOther(text, size, i);
}

char16_t FoldOther(const char16_t *text, qsizetype size, qsizetype i) {
    const char16_t c = text[i];
    if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1])) {
        const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text[i + 1]));
        return QChar::requiresSurrogates(upper) ? QChar::highSurrogate(upper) : c;
    }
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1])) {
        const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(text[i - 1], c));
        return QChar::requiresSurrogates(upper) ? QChar::lowSurrogate(upper) : c;
    }
    const char32_t upper = QChar::toUpper(char32_t(c));
    return QChar::requiresSurrogates(upper) ? c : char16_t(upper);
}

// The folded from-text of a rule.
QString UpperSameLength(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(FoldAt(text.utf16(), text.size(), i));
    return out;
}

void SetBit(std::uint64_t *words, size_t bit) {
    words[bit / 64] |= std::uint64_t(1) << (bit % 64);
}

bool TestBit(const std::uint64_t *words, size_t bit) {
    return (words[bit / 64] >> (bit % 64)) & 1;
}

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

    // For each unit a field may hold, the rules whose from-text starts with its
    // fold: a table for ASCII, a short list for the rest.
    m_words = qsizetype(m_rules.size() + 63) / 64;
    m_asciiStarts.assign(128 * m_words, 0);
    for (size_t r = 0; r < m_rules.size(); ++r) {
        const char16_t first = m_rules[r].upperFrom.front().unicode();
        if (first < 0x80) {
            for (char16_t c = 0; c < 128; ++c) {
                if (AsciiUpper(c) == first)
                    SetBit(&m_asciiStarts[c * m_words], r);
            }
            continue;
        }
        // No ASCII unit folds to a unit above ASCII (their upper cases are ASCII).
        auto at = std::find(m_otherFirsts.begin(), m_otherFirsts.end(), first);
        if (at == m_otherFirsts.end()) {
            m_otherFirsts.push_back(first);
            m_otherStarts.resize(m_otherStarts.size() + m_words, 0);
            at = m_otherFirsts.end() - 1;
        }
        SetBit(&m_otherStarts[(at - m_otherFirsts.begin()) * m_words], r);
    }
}

void ReplaceRules::Candidates(QStringView text, Mask &mask) const {
    mask.resize(m_words);
    std::fill(mask.begin(), mask.end(), 0);
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    if (m_words == 1) {
        // Up to 64 rules: one table look-up an ASCII unit.
        std::uint64_t bits = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (p[i] < 0x80) {
                bits |= m_asciiStarts[p[i]];
            } else if (!m_otherFirsts.empty()) {
                const char16_t folded = FoldOther(p, size, i);
                const auto at = std::find(m_otherFirsts.begin(), m_otherFirsts.end(), folded);
                if (at != m_otherFirsts.end())
                    bits |= m_otherStarts[at - m_otherFirsts.begin()];
            }
        }
        mask[0] = bits;
        return;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const std::uint64_t *starts = nullptr;
        if (p[i] < 0x80) {
            starts = &m_asciiStarts[p[i] * m_words];
        } else {
            if (m_otherFirsts.empty())
                continue;
            const char16_t folded = FoldAt(p, size, i);
            const auto at = std::find(m_otherFirsts.begin(), m_otherFirsts.end(), folded);
            if (at == m_otherFirsts.end())
                continue;
            starts = &m_otherStarts[(at - m_otherFirsts.begin()) * m_words];
        }
        for (qsizetype w = 0; w < m_words; ++w)
            mask[w] |= starts[w];
    }
}

qsizetype ReplaceRules::Find(QStringView text, qsizetype from, const Rule &rule) const {
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    const auto *needle = reinterpret_cast<const char16_t *>(rule.upperFrom.constData());
    const qsizetype length = rule.upperFrom.size();
    for (qsizetype at = from; at + length <= size; ++at) {
        if (FoldAt(p, size, at) != needle[0])
            continue;
        qsizetype k = 1;
        while (k < length && FoldAt(p, size, at + k) == needle[k])
            ++k;
        if (k == length)
            return at;
    }
    return -1;
}

QString ReplaceRules::Apply(const QString &text) const {
    // Without a bound the only limit is what a QString can hold.
    return *Apply(text, std::numeric_limits<qsizetype>::max());
}

std::optional<QString> ReplaceRules::Apply(const QString &text, qsizetype maxChars) const {
    Work work;
    const std::optional<QStringView> result = Apply(QStringView(text), maxChars, work);
    if (!result)
        return std::nullopt;
    // Unchanged: the text itself, shared rather than copied.
    if (result->constData() == text.constData() && result->size() == text.size())
        return text;
    return result->toString();
}

std::optional<QStringView> ReplaceRules::Apply(QStringView text, qsizetype maxChars,
                                               Work &work) const {
    const qsizetype bound = std::max(maxChars, text.size());
    if (m_rules.empty() || text.isEmpty())
        return text;
    Mask mask;
    Candidates(text, mask);
    QStringView current = text;
    QString *spare = &work.a; // the buffer the next changed text goes to
    for (size_t r = 0; r < m_rules.size(); ++r) {
        if (!TestBit(mask.constData(), r))
            continue;
        const Rule &rule = m_rules[r];
        qsizetype found = Find(current, 0, rule);
        if (found < 0)
            continue;
        QString &replaced = *spare;
        replaced.resize(0);
        qsizetype copied = 0;
        while (found >= 0) {
            // In this order the sum cannot overflow: each part is at most bound.
            if (found - copied > bound - replaced.size() ||
                rule.to.size() > bound - replaced.size() - (found - copied))
                return std::nullopt;
            replaced += current.sliced(copied, found - copied);
            replaced += rule.to;
            copied = found + rule.upperFrom.size();
            found = Find(current, copied, rule);
        }
        if (current.size() - copied > bound - replaced.size())
            return std::nullopt;
        replaced += current.sliced(copied);
        current = replaced;
        spare = spare == &work.a ? &work.b : &work.a;
        if (current.isEmpty())
            break;
        // The inserted text may start other rules, and the removed text may have
        // held what started them.
        Candidates(current, mask);
    }
    return current;
}

QString ApplyReplaceList(const QString &text, const QString &rules) {
    return ReplaceRules(rules).Apply(text);
}
