// The bounds of the HTTP client's cookie store, without sockets.
#include "HttpCookieJar.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The Set-Cookie header values one response brings, and the URL they came from; a case's stores
// are applied in order.
struct Store {
    const char *url;
    QList<QByteArray> setCookies;
};

// With a limit of 3, five cookies stored for h1 leave c, d and e. A replaced cookie moves to the
// newest place: a, b, c then a=2 gives b, c, a, and adding d pushes out b, leaving c, a, d. With
// the default limits a 4104-byte cookie is refused whole while a 4005-byte one is kept.
TEST(HttpCookieJar, KeepsTheNewestWithinEachBound) {
    const QByteArray big(4100, 'x');
    const QByteArray fits(4000, 'y');
    const struct {
        const char *name;
        CookieLimits limits;
        QList<Store> stores;
        const char *url;
        QByteArray line;
    } cases[] = {
        {"the oldest of a domain make room",
         {3, 4096, 8190},
         {{"http://h1/", {"a=1", "b=1", "c=1", "d=1", "e=1"}}},
         "http://h1/",
         "c=1; d=1; e=1"},
        {"a replaced cookie counts once, as the newest",
         {3, 4096, 8190},
         {{"http://h1/", {"a=1", "b=1", "c=1"}}, {"http://h1/", {"a=2", "d=1"}}},
         "http://h1/",
         "c=1; a=2; d=1"},
        {"each domain has its own share",
         {2, 4096, 8190},
         {{"http://h1/", {"a=1", "b=1"}}, {"http://h2/", {"x=1", "y=1", "z=1"}}},
         "http://h1/",
         "a=1; b=1"},
        {"a cookie over the size limit is not stored",
         {},
         {{"http://h1/", {"small=1", "big=" + big, "fits=" + fits}}},
         "http://h1/",
         "small=1; fits=" + fits},
        {"the oldest are left out of a line that would be too long",
         {50, 4096, 30},
         {{"http://h1/", {"a=1111111111", "b=2222222222", "c=3333333333"}}},
         "http://h1/",
         "c=3333333333"},
        {"several cookies in one header value",
         {2, 4096, 8190},
         {{"http://h1/", {"a=1\nb=1\nc=1"}}},
         "http://h1/",
         "b=1; c=1"},
        {"an expired cookie deletes the stored one",
         {},
         {{"http://h1/", {"a=1", "b=1"}},
          {"http://h1/", {"a=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}}},
         "http://h1/",
         "b=1"},
    };
    for (const auto &c : cases) {
        // A new jar for each case, so no case sees another's cookies.
        HttpCookieJar jar(c.limits);
        for (const Store &store : c.stores)
            jar.Store(store.setCookies, QUrl(QString::fromLatin1(store.url)));
        EXPECT_EQ(jar.CookieLine(QUrl(QString::fromLatin1(c.url))), c.line) << c.name;
    }
}

// SetLimits alone leaves the four stored cookies in place; the Store that follows applies the new
// count of 2 and keeps the newest, d and e.
TEST(HttpCookieJar, LoweredLimitsTrimTheStoreAtTheNextChange) {
    HttpCookieJar jar;
    const QUrl url(QStringLiteral("http://h1/"));
    jar.Store({"a=1", "b=1", "c=1", "d=1"}, url);
    EXPECT_EQ(jar.Cookies().size(), 4);
    jar.SetLimits({2, 4096, 8190});
    jar.Store({"e=1"}, url);
    EXPECT_EQ(jar.CookieLine(url), "d=1; e=1");
    EXPECT_EQ(jar.Cookies().size(), 2);
}

} // namespace
