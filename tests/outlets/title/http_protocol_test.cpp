// Request building and response parsing, without sockets.
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "IcecastAnswer.h"
#include "QtPrinters.h"
#include "ShoutcastUpdate.h"

#include <gtest/gtest.h>

namespace {

// Letters, digits and "-._~" pass unchanged; every other character is encoded as UTF-8, and each
// of its bytes becomes "%" and two upper-case hexadecimal digits, so "é" gives two escapes and the
// four-byte character four. A space becomes %20, never "+", and an empty value gives an empty
// result.
TEST(PercentEncodeValue, KeepsUnreservedAndEncodesEveryOtherUtf8Byte) {
    const struct {
        QString value;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("A & B"), "A%20%26%20B"},
        {QString::fromUtf8("é"), "%C3%A9"},
        {QStringLiteral("a+b#c=d"), "a%2Bb%23c%3Dd"},
        {QStringLiteral("Rock & Roll - Night"), "Rock%20%26%20Roll%20-%20Night"},
        {QStringLiteral("azAZ09-._~"), "azAZ09-._~"},
        {QStringLiteral("/?%\r\n"), "%2F%3F%25%0D%0A"},
        {QString::fromUtf8("\xF0\x9F\x8E\xB5"), "%F0%9F%8E%B5"},
        {QString(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PercentEncodeValue(c.value), c.encoded) << c.value.toStdString();
}

// The boolean chooses the query form: without it only pass, mode and song are sent and the SID of
// "7" is ignored; with it sid and type=xml come first. An empty password or SID still yields its
// name and "=".
TEST(ShoutcastRequestTarget, BuildsVersion1AndVersion2Queries) {
    const struct {
        ShoutcastSettings settings;
        QString song;
        QByteArray target;
    } cases[] = {
        {{QStringLiteral("h"), QStringLiteral("8000"), QString(), QStringLiteral("7"), false},
         QStringLiteral("A & B"),
         "/admin.cgi?pass=&mode=updinfo&song=A%20%26%20B"},
        {{QStringLiteral("h"), QString(), QStringLiteral("p w&"), QStringLiteral("1"), true},
         QStringLiteral("x"),
         "/admin.cgi?sid=1&type=xml&pass=p%20w%26&mode=updinfo&song=x"},
        {{QStringLiteral("h"), QString(), QStringLiteral("pw"), QString(), true},
         QString(),
         "/admin.cgi?sid=&type=xml&pass=pw&mode=updinfo&song="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShoutcastRequestTarget(c.settings, c.settings.SID, c.song), c.target);
}

// Items are split at commas and trimmed, and empty ones are dropped, while a blank inside an item,
// as in "/c d", stays.
TEST(ShoutcastLists, SplitListFieldTrimsAndDropsEmptyItems) {
    const struct {
        const char *text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"/stream", {QStringLiteral("/stream")}},
        {" /a,/b ,, /c d ", {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c d")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitListField(QString::fromUtf8(c.text)), c.items) << c.text;
    // The mount is encoded like any other value, its "/" included, and the query always ends with
    // charset=UTF-8.
    EXPECT_EQ(IcecastRequestTarget(QStringLiteral("/a b"), QString::fromUtf8("é&")),
              "/admin/metadata?mount=%2Fa%20b&mode=updinfo&song=%C3%A9%26&charset=UTF-8");
}

// Confirmation needs a <return> of 1, blanks around it allowed, inside <iceresponse>; markup that
// breaks after it cancels the confirmation, while a body cut off after it still counts. The
// message is the <message> text with entities decoded and CR LF turned into LF; it is not
// shortened here. An HTML page yields the text of its body, and plain text or binary yield no
// message.
TEST(IcecastAnswer, ConfirmedOnlyByReturn1AndTheServersMessage) {
    const QString longText(300, u'x');
    const struct {
        const char *name;
        QByteArray body;
        bool confirmed;
        QString message;
    } cases[] = {
        {"success",
         "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update successful"
         "</message><return>1</return></iceresponse>",
         true, QStringLiteral("Metadata update successful")},
        {"return 0", "<iceresponse><return>0</return><message>No</message></iceresponse>", false,
         QStringLiteral("No")},
        {"return outside iceresponse", "<other><return>1</return></other>", false, {}},
        {"broken after return 1", "<iceresponse><return>1</return></wrong>", false, {}},
        {"cut off after return 1", "<iceresponse><return> 1 </return><message>Meta", true, {}},
        {"entities and line breaks",
         "<iceresponse><message>A &amp; B\r\n\tC\x7f"
         "D</message></iceresponse>",
         false,
         QStringLiteral("A & B\n\tC\x7f"
                        "D")},
        {"too long", "<iceresponse><message>" + longText.toLatin1() + "</message></iceresponse>",
         false, longText},
        {"HTML page",
         "<html><head><title>Error 400</title></head>\n<BODY><b>400 - Source does not exist</b>"
         "<br>&lt;ok&gt;</body></html>",
         false, QStringLiteral("400 - Source does not exist  <ok>")},
        {"plain text", "You need to authenticate\n", false, {}},
        {"binary", QByteArray("\0\xff<\x80", 4), false, {}},
    };
    for (const auto &c : cases) {
        const IcecastVerdict verdict = JudgeIcecastAnswer(c.body);
        EXPECT_EQ(verdict.confirmed, c.confirmed) << c.name;
        EXPECT_EQ(verdict.message.toStdString(), c.message.toStdString()) << c.name;
    }
}

// Leading and trailing blanks are removed, and each run of control characters, including U+0085
// and U+2028 and any blanks next to them, becomes one space. A text of exactly MaxServerTextLength
// characters is kept; a longer one is cut to MaxServerTextLength - 3 characters and "...", so the
// result is never longer than the limit.
TEST(ServerTextAsOneLine, FoldsControlCharactersAndCutsLongTexts) {
    const QString longText(300, u'x');
    const struct {
        QString text;
        QString line;
    } cases[] = {
        {QStringLiteral("HTTP/1.1 401 Unauthorized"), QStringLiteral("HTTP/1.1 401 Unauthorized")},
        {QStringLiteral(" a\r\n\tb\x1b[2J\x7f c\u0085d\u2028 "), QStringLiteral("a b [2J c d")},
        {longText.left(MaxServerTextLength), longText.left(MaxServerTextLength)},
        {longText, longText.left(MaxServerTextLength - 3) + QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerTextAsOneLine(c.text), c.line);
}

// The port is left out of the Host value when it is the default for the scheme: 80 without the
// third argument and 443 with it; an empty port counts as the default.
TEST(HostAndPort, HostLineOmitsPort80AndPortMustBeAWholeNumberInRange) {
    EXPECT_EQ(HostHeaderValue(QStringLiteral("192.0.2.10"), QStringLiteral("8000")),
              QStringLiteral("192.0.2.10:8000"));
    EXPECT_EQ(HostHeaderValue(QStringLiteral("radio.example"), QStringLiteral("80")),
              QStringLiteral("radio.example"));
    EXPECT_EQ(HostHeaderValue(QStringLiteral("radio.example"), QString()),
              QStringLiteral("radio.example"));

    EXPECT_EQ(HostHeaderValue(QStringLiteral("radio.example"), QStringLiteral("443"), true),
              QStringLiteral("radio.example"));
    EXPECT_EQ(HostHeaderValue(QStringLiteral("radio.example"), QStringLiteral("80"), true),
              QStringLiteral("radio.example:80"));
    EXPECT_EQ(HostHeaderValue(QStringLiteral("radio.example"), QStringLiteral("443")),
              QStringLiteral("radio.example:443"));

    // An empty text gives the default port, 80 unless another is passed. Any other text must be
    // ASCII digits alone with a value from 1 to 65535, so zero, values out of range, trailing
    // letters, blanks, signs and full-width digits are all refused.
    EXPECT_EQ(ParsePortText(QString()), 80);
    EXPECT_EQ(ParsePortText(QString(), 443), 443);
    EXPECT_EQ(ParsePortText(QStringLiteral("8000")), 8000);
    EXPECT_EQ(ParsePortText(QStringLiteral("65535")), 65535);
    for (const char *bad : {"0", "65536", "99999999999", "80a", " 80", "-1", "+80", "８０"})
        EXPECT_FALSE(ParsePortText(QString::fromUtf8(bad))) << bad;

    // A value that contains a space, CR, LF, tab, DEL, U+0085 or U+2028 is refused, because the
    // line breaks among them could start a new header line.
    EXPECT_TRUE(IsSafeHeaderToken(QStringLiteral("radio.example")));
    for (const char *bad : {"a b", "a\r\nX: y", "a\tb", "a\x7f", "a\xc2\x85", "a\xe2\x80\xa8"})
        EXPECT_FALSE(IsSafeHeaderToken(QString::fromUtf8(bad))) << bad;
}

// The lines come in a fixed order, and a Cookie line is added only when cookies are given, as the
// last line before the empty line that ends the head.
TEST(BuildGetRequest, ExactLinesInOrderAndCookieOnlyWhenGiven) {
    const QByteArray common =
        "GET /admin.cgi?pass=&mode=updinfo&song=A%20%26%20B HTTP/1.1\r\n"
        "Host: 192.0.2.10:8000\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
        "Authorization: Basic Og==\r\n";
    const QByteArray target = "/admin.cgi?pass=&mode=updinfo&song=A%20%26%20B";
    const QString host = QStringLiteral("192.0.2.10:8000");
    // An empty user and password still produce an Authorization value, so the line is always sent.
    const QByteArray none = BasicAuthorization({}, {});
    EXPECT_EQ(none, "Basic Og==");
    EXPECT_EQ(BuildGetRequest(target, host, none, {}), common + "\r\n");
    EXPECT_EQ(BuildGetRequest(target, host, none, "a=1; b=2"), common + "Cookie: a=1; b=2\r\n\r\n");
}

// HeadLength counts up to and including the empty line: 17 bytes for the status line, 6 for "A: b"
// and 2 for the final CR LF give 25, and with bare LF endings 16 + 5 + 1 give 22. It returns -1
// while that empty line is incomplete.
TEST(ResponseHead, FindsTheEndAndParsesStatusAndHeaders) {
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody"), 25);
    EXPECT_EQ(HeadLength("HTTP/1.0 200 OK\nA: b\n\nbody"), 22);
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\r\nA: b\r\n\r"), -1);
    EXPECT_EQ(HeadLength("HTTP/1.1 200 OK\r\nA: b\r\n"), -1);

    // Header names match in any case, values lose the blanks around them, and a repeated header
    // keeps every value in the order received.
    const auto head = ParseResponseHead("HTTP/1.1 401 Unauthorized\r\nSet-Cookie: a=1\r\n"
                                        "set-cookie:  b=2 \r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(head->status, 401);
    EXPECT_EQ(head->Values("SET-COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));
    EXPECT_FALSE(KeepsConnectionOpen(*head));

    // A status line with no reason phrase is accepted. This HTTP/1.0 response has no Connection
    // header and is not kept open.
    const auto bare = ParseResponseHead("HTTP/1.0 200\r\n\r\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 200);
    EXPECT_FALSE(KeepsConnectionOpen(*bare));

    // Refused: a protocol other than HTTP, a status of two digits, no space after the status, a
    // header line without a colon, and an empty head.
    for (const char *bad :
         {"ICY 200 OK\r\n\r\n", "HTTP/1.1 20 OK\r\n\r\n", "HTTP/1.1 200OK\r\n\r\n",
          "HTTP/1.1 200 OK\r\nno colon\r\n\r\n", "\r\n"})
        EXPECT_FALSE(ParseResponseHead(bad)) << bad;
}

// A single non-negative Content-Length gives Length, or None when it is 0, while two values or a
// negative one fall back to UntilClose. "chunked" in any case anywhere in Transfer-Encoding wins
// over Content-Length. A 204 or 304 has no body whatever its headers say. Close anywhere in the
// Connection list stops reuse, and HTTP/1.0 with keep-alive allows it.
TEST(ResponseHead, BodyFramingAndConnectionReuse) {
    using Kind = BodyFraming::Kind;
    const struct {
        const char *head;
        Kind kind;
        qint64 length;
        bool keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", Kind::Length, 5, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Kind::None, 0, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", Kind::UntilClose, 0,
         true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Kind::UntilClose, 0, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 5\r\n\r\n",
         Kind::Chunked, 0, true},
        {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\n\r\n", Kind::UntilClose, 0, false},
        {"HTTP/1.1 204 No Content\r\n\r\n", Kind::None, 0, true},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", Kind::None, 0, true},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\n", Kind::Length, 1,
         true},
    };
    for (const auto &c : cases) {
        const auto head = ParseResponseHead(c.head);
        ASSERT_TRUE(head) << c.head;
        const BodyFraming framing = FramingOf(*head);
        EXPECT_EQ(framing.kind, c.kind) << c.head;
        EXPECT_EQ(framing.length, c.length) << c.head;
        EXPECT_EQ(KeepsConnectionOpen(*head), c.keeps) << c.head;
    }
}

// Chunk sizes are hexadecimal, so "10" is 16 bytes, and anything after ";" is skipped. The zero
// chunk and the trailer lines up to the empty line end the body. Feed returns how many bytes it
// used, so the "HTTP/1.1" that follows is left for the next response, whether the stream arrives
// one byte, three bytes or all at once.
TEST(ChunkedBodySkipper, EndsAfterLastChunkAndTrailersWhateverThePieces) {
    const QByteArray body = "4;ext=1\r\nWiki\r\n10\r\n0123456789abcdef\r\n0\r\nTrailer: x\r\n\r\n";
    const QByteArray next = "HTTP/1.1";
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), body.size() + next.size()}) {
        ChunkedBodySkipper skipper;
        const QByteArray stream = body + next;
        qsizetype used = 0;
        // Feeding stops once the skipper is done, so used counts exactly the body's bytes.
        for (qsizetype at = 0; at < stream.size() && !skipper.Done(); at += piece)
            used += skipper.Feed(
                QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        EXPECT_TRUE(skipper.Done()) << piece;
        EXPECT_EQ(used, body.size()) << piece;
    }
    // A size that is not hexadecimal, chunk data not followed by CR LF, and a negative size each
    // make the skipper fail.
    for (const char *bad : {"zz\r\n", "4\r\nWikiX\r\n", "-4\r\n"}) {
        ChunkedBodySkipper skipper;
        skipper.Feed(bad);
        EXPECT_TRUE(skipper.Failed()) << bad;
    }
}

// The reader keeps at most 8 bytes of the body. Feed takes fewer bytes than it was given only
// after the response has ended or failed, and every split of the input must reach the same state,
// head and kept body.
TEST(ResponseReader, SameOutcomeWhateverThePiecesAndKeepsTheBodysStart) {
    using State = ResponseReader::State;
    using Fault = ResponseReader::Fault;
    // A head with no end in over 70 KiB must fail as too large instead of being buffered without
    // bound.
    const QByteArray tooLarge = "HTTP/1.1 200 OK\r\nX: " + QByteArray(70 * 1024, 'x');
    const struct {
        const char *name;
        QByteArray bytes;
        State state;
        Fault fault;
        int status;        // 0: no head
        QByteArray body;   // kept, at most 8 bytes
        qsizetype surplus; // bytes left unused at the end
    } cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloNEXT", State::Done, Fault::None,
         200, "hello", 4},
        {"sized, longer than kept", "HTTP/1.1 400 Bad\r\nContent-Length: 12\r\n\r\n0123456789ab",
         State::Done, Fault::None, 400, "01234567", 0},
        {"chunked, framing removed",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n7;x=1\r\ndefghij\r\n"
         "0\r\n\r\n",
         State::Done, Fault::None, 200, "abcdefgh", 0},
        {"interim heads skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 P\r\n\r\nHTTP/1.1 204 No\r\n\r\nX", State::Done,
         Fault::None, 204, "", 1},
        {"until close", "HTTP/1.0 200 OK\n\nall of it", State::Body, Fault::None, 200, "all of i",
         0},
        {"head incomplete", "HTTP/1.1 200 OK\r\nA: b\r\n\r", State::Head, Fault::None, 0, "", 0},
        {"invalid head", "ICY 200 OK\r\n\r\n", State::Failed, Fault::InvalidHead, 0, "", 0},
        {"head too large", tooLarge, State::Failed, Fault::HeadTooLarge, 0, "", 0},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n",
         State::Failed, Fault::BadChunk, 200, "ab", 0},
    };
    for (const auto &c : cases) {
        // Pieces of 1, 2 and 7 bytes make boundaries fall inside line endings, chunk sizes and the
        // head; the last piece size feeds the whole input at once.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), c.bytes.size()}) {
            ResponseReader reader(8);
            qsizetype used = 0;
            for (qsizetype at = 0; at < c.bytes.size(); at += piece) {
                const QByteArrayView part =
                    QByteArrayView(c.bytes).sliced(at, std::min(piece, c.bytes.size() - at));
                const qsizetype took = reader.Feed(part);
                used += took;
                if (took < part.size()) {
                    EXPECT_TRUE(reader.CurrentState() == State::Done ||
                                reader.CurrentState() == State::Failed)
                        << c.name << " piece " << piece;
                }
            }
            const std::string where = std::string(c.name) + ", piece " + std::to_string(piece);
            EXPECT_EQ(reader.CurrentState(), c.state) << where;
            EXPECT_EQ(reader.FailureKind(), c.fault) << where;
            EXPECT_EQ(reader.HasHead(), c.status != 0) << where;
            EXPECT_EQ(reader.Head().status, c.status) << where;
            EXPECT_EQ(reader.Body(), c.body) << where;
            // The bytes left over are checked only for a reader that has not failed.
            if (c.state != State::Failed) {
                EXPECT_EQ(c.bytes.size() - used, c.surplus) << where;
            }
        }
    }
}

} // namespace
