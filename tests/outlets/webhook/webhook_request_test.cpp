/*
 * Tests how a web hook's URL and body are filled from a song. The Content-Type picks JSON, form or
 * plain encoding, and each placeholder value is encoded for where it stands. The hostile song
 * holds characters that would break a URL, a JSON string or a form if put in raw, and the tests
 * read each result back with a parser to show the values come out whole. The last test pins the
 * placeholder rules: names match in any case, filling goes once from left to right, and a filled
 * value is never searched again.
 */
#include "WebHookRequest.h"

#include "QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// Only the media type decides; letter case, parameters and surrounding spaces are ignored. A +json
// suffix counts as JSON, while a longer name such as jsonx, or an empty type, falls back to plain.
TEST(WebHookRequestTest, ContentTypeChoosesTheBodyEncoding) {
    const struct {
        QString contentType;
        WebHookBodyEncoding encoding;
    } cases[] = {
        {u"application/json"_s, WebHookBodyEncoding::Json},
        {u"Application/JSON; charset=utf-8"_s, WebHookBodyEncoding::Json},
        {u"application/vnd.api+json"_s, WebHookBodyEncoding::Json},
        {u"application/x-www-form-urlencoded"_s, WebHookBodyEncoding::Form},
        {u" application/x-www-form-urlencoded ;charset=UTF-8"_s, WebHookBodyEncoding::Form},
        {u"text/plain"_s, WebHookBodyEncoding::Plain},
        {u"application/jsonx"_s, WebHookBodyEncoding::Plain},
        {QString(), WebHookBodyEncoding::Plain},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BodyEncodingFor(c.contentType), c.encoding) << c.contentType.toStdString();
}

// Titles that would change the shape of a request if put in as they are.
const WebHookSong Hostile{u"AC/DC & \"Friends\""_s, u"50% off? #1 + a=b\\n\u00e9\U0001F3B5"_s,
                          u"03:25"_s};

// %TITLE in capitals is filled like %title. %duration keeps its "03:25" form with the colon
// encoded, and %seconds gives 3*60+25 = 205.
TEST(WebHookRequestTest, UrlValuesArePercentEncoded) {
    const QString url = FillWebHookUrl(
        u"https://dir.example/air?partnerId=7&artist=%artist&title=%TITLE&d=%duration&s=%seconds"_s,
        Hostile);
    EXPECT_EQ(url, u"https://dir.example/air?partnerId=7"
                   u"&artist=AC%2FDC%20%26%20%22Friends%22"
                   u"&title=50%25%20off%3F%20%231%20%2B%20a%3Db%5Cn%C3%A9%F0%9F%8E%B5"
                   u"&d=03%3A25&s=205"_s);
    // Read back by a URL parser, each value is whole again.
    const QUrlQuery query(QUrl(url, QUrl::StrictMode));
    // The URL was parsed in StrictMode, so QUrl refuses a malformed URL rather than repairing it,
    // and a stray character would show up as a wrong value here.
    EXPECT_EQ(query.queryItemValue(u"artist"_s, QUrl::FullyDecoded), Hostile.artist);
    EXPECT_EQ(query.queryItemValue(u"title"_s, QUrl::FullyDecoded), Hostile.title);
}

TEST(WebHookRequestTest, JsonBodyValuesAreEscaped) {
    // A control character, a tab and a lone high surrogate are appended, and the output must still
    // parse as JSON. %seconds stands outside the quotes, and the duration "4" gives 4*60 = 240.
    const QByteArray body = FillWebHookBody(
        u"{\"content\": \"Now: %artist - %title (%duration)\", \"s\": %seconds}"_s,
        WebHookBodyEncoding::Json,
        {Hostile.artist + u"\x01\t"_s, Hostile.title + QChar(char16_t(0xD800)), u"4"_s});
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
    // The lone surrogate comes back as U+FFFD, and everything else comes back as given.
    EXPECT_EQ(doc.object().value(u"content"_s).toString(),
              u"Now: "_s + Hostile.artist + u"\x01\t - "_s + Hostile.title +
                  QChar(QChar::ReplacementCharacter) + u" (4)"_s);
    EXPECT_EQ(doc.object().value(u"s"_s).toInt(), 240);
}

TEST(WebHookRequestTest, FormBodyValuesAreFormEncoded) {
    const QByteArray body = FillWebHookBody(u"artist=%artist&title=%title&len=%seconds"_s,
                                            WebHookBodyEncoding::Form, Hostile);
    // Form encoding writes a space as '+' and encodes a real '+' as %2B, so the two stay apart.
    EXPECT_EQ(body, QByteArray("artist=AC%2FDC+%26+%22Friends%22"
                               "&title=50%25+off%3F+%231+%2B+a%3Db%5Cn%C3%A9%F0%9F%8E%B5"
                               "&len=205"));
    // A form parser reads the values back whole ("+" is a space there).
    QUrlQuery query(QString::fromLatin1(body).replace(u'+', u' '));
    // The '+' was replaced with a space first because QUrlQuery does not read it as one; real plus
    // signs were still %2B at that point.
    EXPECT_EQ(query.queryItemValue(u"title"_s, QUrl::FullyDecoded), Hostile.title);
    EXPECT_EQ(query.queryItemValue(u"artist"_s, QUrl::FullyDecoded), Hostile.artist);
}

// A value that itself reads "%title" is left alone, and a '%' with no name after it stays. The
// duration "x" leaves %seconds empty while %duration passes it through as is. Partial names are
// not placeholders, and plain output is UTF-8.
TEST(WebHookRequestTest, PlaceholdersAreFilledOnceLeftToRight) {
    const struct {
        QString text;
        WebHookSong song;
        QByteArray plain;
    } cases[] = {
        // A value is not searched again.
        {u"%artist|%title"_s, {u"%title"_s, u"T"_s, u"1"_s}, "%title|T"},
        {u"%Artist%SECONDS%"_s, {u"A"_s, u"T"_s, u"1:01"_s}, "A61%"},
        // An unreadable duration leaves %seconds empty.
        {u"[%seconds][%duration]"_s, {u"A"_s, u"T"_s, u"x"_s}, "[][x]"},
        {u"%artis %tit 100%"_s, {u"A"_s, u"T"_s, u"1"_s}, "%artis %tit 100%"},
        {u"caf\u00e9 %title"_s, {u"A"_s, u"\u00e9"_s, u"1"_s}, "caf\xc3\xa9 \xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FillWebHookBody(c.text, WebHookBodyEncoding::Plain, c.song), c.plain)
            << c.text.toStdString();
}

} // namespace
