#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

class QUrl;

// How much a server may keep in our cookie store. The defaults follow what
// RFC 6265 (6.1) asks browsers to hold at least, and what browsers cap at:
// a server that sets thousands of cookies must not make each update slower
// and the Cookie line longer without end.
struct CookieLimits {
    // Cookies kept per domain; a new one pushes out the oldest of its domain.
    int perDomain = 50;
    // Name, value and attributes of one cookie; a larger one is not stored.
    qsizetype perCookie = 4096;
    // The whole "Cookie: ..." line; the oldest cookies are left out of it
    // until it fits. 8190 is the longest header line Apache accepts by default.
    qsizetype line = 8190;
};

// The in-memory cookie store of one HttpClient, bounded by CookieLimits.
// Domain and path matching, expiry and replacement are Qt's.
class HttpCookieJar : private QNetworkCookieJar {
public:
    explicit HttpCookieJar(CookieLimits limits = {});

    void SetLimits(CookieLimits limits) { m_limits = limits; }

    // Stores the cookies of the Set-Cookie header values of one response to `url`.
    void Store(const QList<QByteArray> &setCookieValues, const QUrl &url);

    // The Cookie line's value for a request to `url` (empty when nothing
    // applies). Cookies holding control characters are left out, and the
    // oldest ones too while the line would be longer than the limit.
    QByteArray CookieLine(const QUrl &url) const;

    // Every stored cookie, oldest first.
    QList<QNetworkCookie> Cookies() const { return allCookies(); }

protected:
    bool insertCookie(const QNetworkCookie &cookie) override;

private:
    CookieLimits m_limits;
};
