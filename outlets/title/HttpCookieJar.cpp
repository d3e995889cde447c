#include "HttpCookieJar.h"

#include <QNetworkCookie>
#include <QUrl>

#include <algorithm>

namespace {

constexpr QByteArrayView LineName = "Cookie: ";

// A host-only cookie has the host as its domain, one set for a domain has it
// with a leading dot: both belong to the same domain's share.
QString DomainKey(const QNetworkCookie &cookie) {
    QString domain = cookie.domain();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return domain.toLower();
}

bool SafeOnTheWire(const QByteArray &pair) {
    return std::all_of(pair.begin(), pair.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte != 0x7F;
    });
}

} // namespace

HttpCookieJar::HttpCookieJar(CookieLimits limits)
    : m_limits(limits) {}

void HttpCookieJar::Store(const QList<QByteArray> &setCookieValues, const QUrl &url) {
    for (const QByteArray &value : setCookieValues)
        setCookiesFromUrl(QNetworkCookie::parseCookies(value), url);
}

bool HttpCookieJar::insertCookie(const QNetworkCookie &cookie) {
    if (cookie.toRawForm(QNetworkCookie::Full).size() > m_limits.perCookie)
        return false;
    // Qt appends a new or replaced cookie at the end: the list stays oldest first.
    if (!QNetworkCookieJar::insertCookie(cookie))
        return false;
    QList<QNetworkCookie> cookies = allCookies();
    const QString domain = DomainKey(cookie);
    qsizetype over = std::count_if(cookies.cbegin(), cookies.cend(),
                                   [&](const auto &c) { return DomainKey(c) == domain; }) -
                     m_limits.perDomain;
    if (over <= 0)
        return true;
    cookies.removeIf([&](const QNetworkCookie &c) {
        if (over > 0 && DomainKey(c) == domain) {
            --over;
            return true;
        }
        return false;
    });
    setAllCookies(cookies);
    return true;
}

QByteArray HttpCookieJar::CookieLine(const QUrl &url) const {
    const QList<QNetworkCookie> matching = cookiesForUrl(url);
    if (matching.isEmpty())
        return {};
    // Newest first, as long as the line stays within the limit.
    const QList<QNetworkCookie> all = allCookies();
    QList<QNetworkCookie> chosen;
    qsizetype length = LineName.size();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const bool applies = std::any_of(matching.cbegin(), matching.cend(),
                                         [&](const auto &m) { return m.hasSameIdentifier(*it); });
        if (!applies)
            continue;
        const QByteArray pair = it->toRawForm(QNetworkCookie::NameAndValueOnly);
        if (!SafeOnTheWire(pair))
            continue;
        const qsizetype added = pair.size() + (chosen.isEmpty() ? 0 : 2);
        if (length + added > m_limits.line)
            break;
        length += added;
        chosen.append(*it);
    }
    // In Qt's order (longer paths first), as a browser sends them.
    QByteArray line;
    for (const QNetworkCookie &cookie : matching) {
        const bool kept = std::any_of(chosen.cbegin(), chosen.cend(),
                                      [&](const auto &c) { return c.hasSameIdentifier(cookie); });
        if (!kept)
            continue;
        if (!line.isEmpty())
            line += "; ";
        line += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return line;
}
