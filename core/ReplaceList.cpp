#include "ReplaceList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        if (bars > 0) {
            Rule rule{UpperSameLength(line.first(bars)), line.sliced(bars + 2).toString()};
            rule.plain = std::all_of(rule.upperFrom.cbegin(), rule.upperFrom.cend(), [](QChar c) {
                return c.unicode() < 0x80 && !(c.unicode() >= u'A' && c.unicode() <= u'Z');
            });
            m_rules.push_back(std::move(rule));
        }
        // CR LF is one line end; a lone CR or LF is one too (so LF CR makes two).
        start = end;
        if (start < size)
            start += (ruleText[start] == u'\r' && start + 1 < size && ruleText[start + 1] == u'\n')
                         ? 2
                         : 1;
    }

    // For each unit a field may hold, the rules whose from-text starts with its
    // fold, and those whose second unit it is: a table for ASCII, a short list
    // for the rest (no ASCII unit folds to a unit above ASCII).
    m_words = qsizetype(m_rules.size() + 63) / 64;
    m_none.assign(m_words, 0);
    m_singles.assign(m_words, 0);
    m_asciiFirst.assign(128 * m_words, 0);
    m_asciiSecond.assign(128 * m_words, 0);
    const auto mark = [this](char16_t unit, size_t rule, bool second) {
        if (unit < 0x80) {
            std::vector<std::uint64_t> &table = second ? m_asciiSecond : m_asciiFirst;
            for (char16_t c = 0; c < 128; ++c) {
                if (AsciiUpper(c) == unit)
                    SetBit(&table[c * m_words], rule);
            }
            return;
        }
        auto at = std::find(m_otherUnits.begin(), m_otherUnits.end(), unit);
        if (at == m_otherUnits.end()) {
            m_otherUnits.push_back(unit);
            m_otherFirst.resize(m_otherFirst.size() + m_words, 0);
            m_otherSecond.resize(m_otherSecond.size() + m_words, 0);
            at = m_otherUnits.end() - 1;
        }
        SetBit(&(second ? m_otherSecond : m_otherFirst)[(at - m_otherUnits.begin()) * m_words],
               rule);
    };
    for (size_t r = 0; r < m_rules.size(); ++r) {
        const QString &from = m_rules[r].upperFrom;
        mark(from[0].unicode(), r, false);
        if (from.size() == 1)
            SetBit(m_singles.data(), r);
        else
            mark(from[1].unicode(), r, true);
    }

    // The ASCII bytes that fold to a unit (itself, and its small letter):
    // none for a unit above ASCII, which ASCII text cannot hold.
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    const auto variants = [](char16_t unit, std::uint64_t *words, bool *cased) {
        if (unit >= 0x80)
            return false;
        words[0] = Ones * unit;
        *cased = unit >= u'A' && unit <= u'Z';
        words[1] = *cased ? Ones * (unit + 32) : words[0];
        return true;
    };
    for (size_t r = 0; r < m_rules.size() && m_words == 1; ++r) {
        const QString &from = m_rules[r].upperFrom;
        Probe probe{};
        probe.bit = std::uint64_t(1) << r;
        probe.single = from.size() == 1;
        // A rule that needs a unit above ASCII never matches in ASCII text.
        if (!variants(from[0].unicode(), probe.firsts, &probe.cased[0]) ||
            (!probe.single && !variants(from[1].unicode(), probe.seconds, &probe.cased[1])))
            continue;
        m_probes.push_back(probe);
    }
    // Beyond a few rules to look for, the table walk is as quick.
    m_asciiScan = m_words == 1 && m_probes.size() <= 12;
    for (const Probe &probe : m_probes) {
        if (!probe.single) {
            m_quickPairs.push_back({{probe.firsts[0], probe.firsts[1]},
                                    {probe.seconds[0], probe.seconds[1]},
                                    {probe.cased[0], probe.cased[1]}});
            continue;
        }
        for (int k = 0; k < (probe.cased[0] ? 2 : 1); ++k) {
            if (std::find(m_quickSingles.begin(), m_quickSingles.end(), probe.firsts[k]) ==
                m_quickSingles.end())
                m_quickSingles.push_back(probe.firsts[k]);
        }
    }
}

bool ReplaceRules::ScanAscii(QByteArrayView bytes, Scan &scan) const {
    if (!m_asciiScan)
        return false;
    // The high bit of each byte that is zero: exact, no byte marked wrongly;
    // and whether any byte is zero, which takes less.
    constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7Fu, Highs = 0x8080808080808080u;
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    const auto zeros = [](std::uint64_t x) { return ~(((x & Lows) + Lows) | x | Lows); };
    const auto anyZero = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    std::uint64_t found = 0;
    std::uint64_t lastStarts = 0; // rules whose first unit is the last byte before
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, a bit per byte. The last sixteen bytes of a
    // longer text are looked at whole, overlapping the look before: they hold
    // the byte before them too, so no rule is missed across it and none found
    // that is not there. A pair split between two looks is told by the
    // tables of the two bytes.
    const auto equal = [](__m128i v, std::uint64_t word) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi64x(static_cast<long long>(word)));
    };
    const auto at = [&](__m128i v, std::uint64_t word) {
        return unsigned(_mm_movemask_epi8(equal(v, word)));
    };
    const auto look = [&](qsizetype from, bool carry) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
        if (_mm_movemask_epi8(v) != 0)
            return false;
        if (carry && from > 0) {
            const auto before = static_cast<unsigned char>(p[from - 1]);
            const auto first = static_cast<unsigned char>(p[from]);
            found |= m_asciiFirst[before] & ~m_singles[0] & m_asciiSecond[first];
        }
        // Most looks hold no rule at all: told for all of them at once, and
        // only then rule by rule.
        __m128i hits = _mm_setzero_si128();
        for (const std::uint64_t word : m_quickSingles)
            hits = _mm_or_si128(hits, equal(v, word));
        for (const QuickPair &pair : m_quickPairs) {
            __m128i firsts = equal(v, pair.firsts[0]);
            if (pair.cased[0])
                firsts = _mm_or_si128(firsts, equal(v, pair.firsts[1]));
            __m128i seconds = equal(v, pair.seconds[0]);
            if (pair.cased[1])
                seconds = _mm_or_si128(seconds, equal(v, pair.seconds[1]));
            hits = _mm_or_si128(hits, _mm_and_si128(firsts, _mm_srli_si128(seconds, 1)));
        }
        if (_mm_movemask_epi8(hits) == 0)
            return true;
        for (const Probe &probe : m_probes) {
            unsigned firsts = at(v, probe.firsts[0]);
            if (probe.cased[0])
                firsts |= at(v, probe.firsts[1]);
            if (probe.single) {
                if (firsts != 0)
                    found |= probe.bit;
                continue;
            }
            unsigned seconds = at(v, probe.seconds[0]);
            if (probe.cased[1])
                seconds |= at(v, probe.seconds[1]);
            if (firsts & (seconds >> 1))
                found |= probe.bit;
        }
        return true;
    };
    for (; size - i >= 16; i += 16) {
        if (!look(i, true))
            return false;
    }
    if (i > 0 && i < size) {
        if (!look(size - 16, false))
            return false;
        i = size;
    }
#endif
    for (; i < size; i += 8) {
        // Bytes past the end are 0xFF, which no probe looks for.
        std::uint64_t word = ~std::uint64_t(0);
        std::memcpy(&word, p + i, std::min<qsizetype>(8, size - i));
        if (word & Highs &
            (size - i >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * (size - i))) - 1))
            return false;
        std::uint64_t starts = 0;
        for (const Probe &probe : m_probes) {
            if (probe.single) {
                if (anyZero(word ^ probe.firsts[0]) ||
                    (probe.cased[0] && anyZero(word ^ probe.firsts[1])))
                    found |= probe.bit;
                continue;
            }
            std::uint64_t firsts = zeros(word ^ probe.firsts[0]);
            if (probe.cased[0])
                firsts |= zeros(word ^ probe.firsts[1]);
            std::uint64_t seconds = zeros(word ^ probe.seconds[0]);
            if (probe.cased[1])
                seconds |= zeros(word ^ probe.seconds[1]);
            // Side by side in the word (the next byte is the next higher one),
            // or the first at the end of the word before.
            if ((firsts & (seconds >> 8)) || ((lastStarts & probe.bit) && (seconds & 0x80)))
                found |= probe.bit;
            if (firsts >> 63)
                starts |= probe.bit;
        }
        lastStarts = starts;
    }
    scan.candidates.resize(1);
    scan.candidates[0] = found;
    scan.ascii = true;
    return true;
}

void ReplaceRules::MasksAt(const char16_t *text, qsizetype size, qsizetype i,
                           const std::uint64_t **first, const std::uint64_t **second) const {
    const char16_t unit = text[i];
    if (unit < 0x80) {
        *first = &m_asciiFirst[unit * m_words];
        *second = &m_asciiSecond[unit * m_words];
        return;
    }
    *first = *second = m_none.data();
    if (m_otherUnits.empty())
        return;
    const auto at = std::find(m_otherUnits.begin(), m_otherUnits.end(), FoldOther(text, size, i));
    if (at == m_otherUnits.end())
        return;
    *first = &m_otherFirst[(at - m_otherUnits.begin()) * m_words];
    *second = &m_otherSecond[(at - m_otherUnits.begin()) * m_words];
}

bool ReplaceRules::Candidates(QStringView text, Mask &mask) const {
    // A rule is a candidate where its first unit stands and, for a longer
    // from-text, its second unit right after it.
    mask.resize(m_words);
    std::fill(mask.begin(), mask.end(), 0);
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    char16_t any = 0;
    const std::uint64_t *first = nullptr, *second = nullptr;
    if (m_words == 1) {
        std::uint64_t found = 0, started = 0;
        const std::uint64_t singles = m_singles[0];
        const std::uint64_t *asciiFirst = m_asciiFirst.data();
        const std::uint64_t *asciiSecond = m_asciiSecond.data();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = p[i];
            any |= unit;
            std::uint64_t starts = 0, seconds = 0;
            if (unit < 0x80) {
                starts = asciiFirst[unit];
                seconds = asciiSecond[unit];
            } else {
                MasksAt(p, size, i, &first, &second);
                starts = first[0];
                seconds = second[0];
            }
            found |= (starts & singles) | (started & seconds);
            started = starts & ~singles;
        }
        mask[0] = found;
        return any < 0x80;
    }
    Mask started(m_words, 0);
    for (qsizetype i = 0; i < size; ++i) {
        any |= p[i];
        MasksAt(p, size, i, &first, &second);
        for (qsizetype w = 0; w < m_words; ++w) {
            mask[w] |= (first[w] & m_singles[w]) | (started[w] & second[w]);
            started[w] = first[w] & ~m_singles[w];
        }
    }
    return any < 0x80;
}

qsizetype ReplaceRules::Find(QStringView text, qsizetype from, const Rule &rule, bool ascii) {
    const char16_t *p = text.utf16();
    const qsizetype size = text.size();
    const auto *needle = reinterpret_cast<const char16_t *>(rule.upperFrom.constData());
    const qsizetype length = rule.upperFrom.size();
    // In ASCII only letters have another case: the from-text is looked for as
    // it is, its first character by Qt's fast search.
    if (ascii && rule.plain) {
        for (qsizetype at = from;; ++at) {
            at = text.indexOf(QChar(needle[0]), at);
            if (at < 0 || at + length > size)
                return -1;
            if (std::equal(needle + 1, needle + length, p + at + 1))
                return at;
        }
    }
    // No ASCII unit folds to one above ASCII.
    const bool aboveAscii = needle[0] >= 0x80;
    for (qsizetype at = from; at + length <= size; ++at) {
        if ((aboveAscii && p[at] < 0x80) || FoldAt(p, size, at) != needle[0])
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

void ReplaceRules::ScanText(QStringView text, Scan &scan) const {
    scan.ascii = Candidates(text, scan.candidates);
}

bool ReplaceRules::InsertsPercent() const {
    return std::any_of(m_rules.cbegin(), m_rules.cend(),
                       [](const Rule &rule) { return rule.to.contains(u'%'); });
}

std::optional<QStringView> ReplaceRules::Apply(QStringView text, qsizetype maxChars, Work &work,
                                               const Scan *scan) const {
    const qsizetype bound = std::max(maxChars, text.size());
    if (m_rules.empty() || text.isEmpty())
        return text;
    Mask mask;
    bool ascii = true;
    if (scan) {
        if (!scan->Any())
            return text;
        mask = scan->candidates;
        ascii = scan->ascii;
    } else {
        ascii = Candidates(text, mask);
    }
    QStringView current = text;
    QString *spare = &work.a; // the buffer the next changed text goes to
    for (size_t r = 0; r < m_rules.size(); ++r) {
        // Straight to the next candidate.
        const size_t word = r / 64;
        const std::uint64_t later = mask[word] >> (r % 64);
        if (later == 0) {
            r = (word + 1) * 64 - 1;
            continue;
        }
        r += std::countr_zero(later);
        if (r >= m_rules.size())
            break;
        const Rule &rule = m_rules[r];
        qsizetype found = Find(current, 0, rule, ascii);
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
            found = Find(current, copied, rule, ascii);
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
        ascii = Candidates(current, mask);
    }
    return current;
}

QString ApplyReplaceList(const QString &text, const QString &rules) {
    return ReplaceRules(rules).Apply(text);
}
