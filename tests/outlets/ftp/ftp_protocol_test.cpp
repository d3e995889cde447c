// Reply framing, FEAT reading, command arguments and listing readers of the
// FTP client, from tables.
#include "FtpListing.h"
#include "FtpReplies.h"
#include "FtpReplyReader.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Collects every name that ForEachName yields; returning true from the visitor keeps the walk
// going, unlike the visitor at the end of ListLines.
QStringList Names(ListingFormat format, const QByteArray &bytes, bool utf8 = false) {
    QStringList names;
    FtpListing{bytes, format, utf8}.ForEachName([&](const QString &name) {
        names << name;
        return true;
    });
    return names;
}

// `scan`, `code` and `lines` are what one Take must give, and `rest` is what Pending must still
// hold after that single Take.
struct ReplyCase {
    const char *name;
    QByteArray input;
    bool utf8;
    ReplyScan scan;
    int code;
    QStringList lines;
    QByteArray rest;
};

TEST(FtpReplyTest, TakesOneReplyOffTheBuffer) {
    // Ä followed by "rger"; the UTF-8 case and the ISO 8859-1 case must both decode to this
    // string.
    const QString umlaut = QStringLiteral("\u00C4rger");
    // Only a line that starts with the opening code followed by a space ends a multi-line reply
    // ("456 b" and " 123 c" stay inside, kept as they are). A malformed line is consumed alone and
    // leaves the next reply pending; an incomplete one consumes nothing and gives code 0.
    const std::vector<ReplyCase> cases = {
        {"single line", "220 Ready\r\n", false, ReplyScan::Complete, 220, {u"Ready"_s}, ""},
        {"code only", "200\r\n", false, ReplyScan::Complete, 200, {u""_s}, ""},
        {"bare LF", "221 Bye\n331 x", false, ReplyScan::Complete, 221, {u"Bye"_s}, "331 x"},
        {"multi-line keeps the rest",
         "230-Welcome\r\n230-More\r\n230 Done\r\n150 next\r\n",
         false,
         ReplyScan::Complete,
         230,
         {u"Welcome"_s, u"More"_s, u"Done"_s},
         "150 next\r\n"},
        {"other codes inside do not end it",
         "123-a\r\n456 b\r\n 123 c\r\n123 d\r\n",
         false,
         ReplyScan::Complete,
         123,
         {u"a"_s, u"456 b"_s, u" 123 c"_s, u"d"_s},
         ""},
        {"unfinished multi-line",
         "220-Hi\r\n220-there\r\n",
         false,
         ReplyScan::Incomplete,
         0,
         {},
         "220-Hi\r\n220-there\r\n"},
        {"no line end yet", "220 Ready", false, ReplyScan::Incomplete, 0, {}, "220 Ready"},
        {"not a reply",
         "hello\r\n220 x\r\n",
         false,
         ReplyScan::Malformed,
         0,
         {u"hello"_s},
         "220 x\r\n"},
        {"code glued to text", "220Ready\r\n", false, ReplyScan::Malformed, 0, {u"220Ready"_s}, ""},
        {"UTF-8 text", "550 \xC3\x84rger\r\n", true, ReplyScan::Complete, 550, {umlaut}, ""},
        {"ISO 8859-1 text", "550 \xC4rger\r\n", false, ReplyScan::Complete, 550, {umlaut}, ""},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        FtpReplyReader whole;
        whole.Append(c.input);
        FtpReply reply;
        EXPECT_EQ(whole.Take(c.utf8, reply), c.scan);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.lines, c.lines);
        EXPECT_EQ(whole.Pending(), c.rest);

        // The same bytes one at a time give the same reply once it is whole.
        FtpReplyReader bytewise;
        // Bytes go in one at a time until the scan stops being Incomplete. For "bare LF" it stops
        // at the '\n' before "331 x" arrives, so Pending is not compared here.
        ReplyScan scan = ReplyScan::Incomplete;
        for (qsizetype i = 0; i < c.input.size() && scan == ReplyScan::Incomplete; ++i) {
            bytewise.Append(c.input.sliced(i, 1));
            scan = bytewise.Take(c.utf8, reply);
        }
        EXPECT_EQ(scan, c.scan);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.lines, c.lines);
    }
}

TEST(FtpReplyTest, TakesRepliesOneAfterAnother) {
    FtpReplyReader reader;
    // Two whole replies and the start of a third ("220 x") in one buffer; each Take removes
    // exactly one reply.
    reader.Append("150 Opening\r\n226-Done\r\n226 Bye\r\n220 x");
    FtpReply reply;
    ASSERT_EQ(reader.Take(false, reply), ReplyScan::Complete);
    EXPECT_EQ(reply.code, 150);
    ASSERT_EQ(reader.Take(false, reply), ReplyScan::Complete);
    EXPECT_EQ(reply.code, 226);
    EXPECT_EQ(reply.lines, (QStringList{u"Done"_s, u"Bye"_s}));
    EXPECT_EQ(reader.Take(false, reply), ReplyScan::Incomplete);
    // The rest of the third reply arrives later and joins the pending "220 x", giving the text
    // "xyz".
    reader.Append("yz\r\n");
    ASSERT_EQ(reader.Take(false, reply), ReplyScan::Complete);
    EXPECT_EQ(reply.lines, QStringList{u"xyz"_s});
    EXPECT_TRUE(reader.Pending().isEmpty());
}

TEST(FtpReplyTest, EndlessReplyIsCutAtOneMebibyteAndEachByteLookedAtOnce) {
    // An endless multi-line reply arriving in 3 KB pieces, as from a slow
    // server: taking after each piece must not look at the earlier pieces
    // again, or the work grows with the square of the reply's length.
    QByteArray piece;
    while (piece.size() < 3000)
        piece += "220-a line of an endless greeting\r\n";
    FtpReplyReader reader;
    FtpReply reply;
    qint64 appended = 0;
    ReplyScan scan = ReplyScan::Incomplete;
    // The bound of 4 × MaxReplyBytes ends the loop even if TooLong never came, so a broken reader
    // fails the checks instead of running forever.
    while (scan == ReplyScan::Incomplete && appended < 4 * FtpReplyReader::MaxReplyBytes) {
        reader.Append(piece);
        appended += piece.size();
        scan = reader.Take(false, reply);
    }
    EXPECT_EQ(scan, ReplyScan::TooLong);
    EXPECT_GE(appended, FtpReplyReader::MaxReplyBytes);
    // At most MaxReplyBytes scanned across all the Takes means that no byte was looked at twice
    // and that scanning stopped at the limit.
    EXPECT_LE(reader.ScannedBytes(), FtpReplyReader::MaxReplyBytes);

    // One unbroken line: nothing beyond the limit is looked at, however much came.
    FtpReplyReader flood;
    // Three times the limit with no line end: the scan must stop exactly at MaxReplyBytes.
    flood.Append(QByteArray(3 * FtpReplyReader::MaxReplyBytes, 'x'));
    EXPECT_EQ(flood.Take(false, reply), ReplyScan::TooLong);
    EXPECT_EQ(flood.ScannedBytes(), FtpReplyReader::MaxReplyBytes);

    // A reply that just fits is taken.
    FtpReplyReader fits;
    // 4 bytes of "200 ", MaxReplyBytes − 6 of 'y' and 2 of CRLF add up to exactly MaxReplyBytes,
    // so a reply at the limit, line end included, still counts as Complete.
    QByteArray longest = "200 " + QByteArray(FtpReplyReader::MaxReplyBytes - 6, 'y') + "\r\n";
    fits.Append(longest);
    EXPECT_EQ(fits.Take(false, reply), ReplyScan::Complete);
    EXPECT_EQ(reply.code, 200);
}

TEST(FtpReplyTest, ManySmallRepliesInOneBurstStayLinear) {
    QByteArray burst;
    // 100000 replies of 10 bytes each make 1,000,000 bytes; ScannedBytes must equal that total, so
    // a Take does not rescan from the start of the buffer.
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        burst += "120 wait\r\n";
    FtpReplyReader reader;
    reader.Append(burst);
    FtpReply reply;
    int taken = 0;
    // Stops at the first result other than Complete, which is Incomplete once the buffer is empty.
    while (reader.Take(false, reply) == ReplyScan::Complete)
        ++taken;
    EXPECT_EQ(taken, count);
    EXPECT_EQ(reader.ScannedBytes(), burst.size());
}

TEST(FtpReplyTest, ReadsFeatures) {
    auto features = [](const QByteArray &text) {
        FtpReplyReader reader;
        reader.Append(text);
        FtpReply reply;
        EXPECT_EQ(reader.Take(false, reply), ReplyScan::Complete);
        return ParseFeatures(reply);
    };
    // An MLST line sets machineListing and a UTF8 line sets utf8.
    const FtpFeatures pyftpd = features("211-Features supported:\r\n EPRT\r\n MLST "
                                        "type*;perm*;size*;\r\n UTF8\r\n211 End FEAT.\r\n");
    EXPECT_TRUE(pyftpd.machineListing);
    EXPECT_TRUE(pyftpd.utf8);

    const FtpFeatures plain = features("211-Features:\r\n SIZE\r\n MDTM\r\n211 End\r\n");
    EXPECT_FALSE(plain.machineListing);
    EXPECT_FALSE(plain.utf8);

    // Lower-case "mlsd" also sets machineListing.
    EXPECT_TRUE(features("211-x\r\n mlsd\r\n211 y\r\n").machineListing);
    // The reply's own first and last lines are not features.
    EXPECT_FALSE(features("211-UTF8 MLST\r\n211 UTF8\r\n").utf8);
    EXPECT_FALSE(features("500 FEAT not understood\r\n").machineListing);
}

TEST(FtpReplyTest, CommandPieces) {
    // Four address bytes, high to low, then the port's high and low bytes: 50000 = 195 × 256 + 80
    // and 1024 = 4 × 256 + 0.
    EXPECT_EQ(PortArgument(0x7F000001, 50000), u"127,0,0,1,195,80"_s);
    EXPECT_EQ(PortArgument(0xC0A80A02, 1024), u"192,168,10,2,4,0"_s);

    // Spaces are allowed, but CR, LF or NUL are not, since a line break inside an argument would
    // send a second command such as "DELE b".
    EXPECT_TRUE(IsSafeArgument(u"/web/my lists"_s));
    EXPECT_FALSE(IsSafeArgument(u"a.log\r\nDELE b"_s));
    EXPECT_FALSE(IsSafeArgument(u"a\nb"_s));
    // The explicit length of 3 keeps the embedded NUL, which the literal alone would end at.
    EXPECT_FALSE(IsSafeArgument(QString(QStringLiteral("a\0b").data(), 3)));

    // Only A–Z and a–z are folded: Ä and ä stay different, as do '_' and '.', and names of
    // different lengths never match.
    EXPECT_TRUE(SameNameAsciiCase(u"PLAYING1_A.LOG"_s, u"playing1_A.log"_s));
    EXPECT_TRUE(SameNameAsciiCase(u"\u00C4rger.LOG"_s, u"\u00C4rger.log"_s));
    EXPECT_FALSE(SameNameAsciiCase(u"\u00C4rger.log"_s, u"\u00E4rger.log"_s));
    EXPECT_FALSE(SameNameAsciiCase(u"a.log"_s, u"a.lo"_s));
    EXPECT_FALSE(SameNameAsciiCase(u"a_log"_s, u"a.log"_s));
    // '@' and '`' sit beside the letters; folding must not touch them.
    EXPECT_FALSE(SameNameAsciiCase(u"@"_s, u"`"_s));

    // 60000 is shown as "60 s", but 300 stays "300 ms".
    EXPECT_EQ(LimitText(60000), u"60 s"_s);
    EXPECT_EQ(LimitText(300), u"300 ms"_s);
    // With no refused peers the text names only the limit; otherwise it lists the refused
    // addresses, separated by commas, and the server's own address.
    EXPECT_EQ(NoDataConnectionText(10000, u"203.0.113.5"_s, {}),
              u"The server did not open the data connection within 10 s"_s);
    EXPECT_EQ(NoDataConnectionText(10000, u"203.0.113.5"_s, {u"192.0.2.7"_s, u"192.0.2.8"_s}),
              u"Refused a data connection from 192.0.2.7, 192.0.2.8 (not the server's address "
              u"203.0.113.5); the server did not open one within 10 s"_s);
}

TEST(FtpReplyTest, PassivePorts) {
    auto reply = [](int code, const QString &text) { return FtpReply{code, {text}}; };
    struct Case {
        FtpReply reply;
        std::optional<quint16> epsv;
        std::optional<quint16> pasv;
    };
    // EPSV needs code 229, three identical delimiters, a port from 1 to 65535 and a closing
    // delimiter; PASV needs code 227 and six numbers from 0 to 255, with or without parentheses. A
    // port of 0 or a field of 256 or 1234 is rejected, and each parser rejects the other's code.
    const std::vector<Case> cases = {
        {reply(229, u"Entering Extended Passive Mode (|||6446|)"_s), 6446, std::nullopt},
        {reply(229, u"Extended Passive (!!!65535!)"_s), 65535, std::nullopt},
        {reply(229, u"(|||0|)"_s), std::nullopt, std::nullopt},
        {reply(229, u"(|||65536|)"_s), std::nullopt, std::nullopt},
        {reply(229, u"(||1|6446|)"_s), std::nullopt, std::nullopt},
        {reply(229, u"(|!|6446|)"_s), std::nullopt, std::nullopt},
        {reply(229, u"Entering Extended Passive Mode"_s), std::nullopt, std::nullopt},
        {reply(200, u"(|||6446|)"_s), std::nullopt, std::nullopt},
        // The address is never read: servers behind NAT name a private one.
        {reply(227, u"Entering Passive Mode (10,0,0,5,195,80)."_s), std::nullopt, 50000},
        {reply(227, u"Entering Passive Mode 192,168,1,2,4,0"_s), std::nullopt, 1024},
        {reply(227, u"=127,0,0,1,0,21"_s), std::nullopt, 21},
        {reply(227, u"(10,0,0,5,0,0)"_s), std::nullopt, std::nullopt},
        {reply(227, u"(10,0,0,5,256,1)"_s), std::nullopt, std::nullopt},
        {reply(227, u"(10,0,0,1234,5,6)"_s), std::nullopt, std::nullopt},
        {reply(227, u"Passive mode on"_s), std::nullopt, std::nullopt},
        {reply(229, u"(10,0,0,5,195,80)"_s), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.Text().toStdString());
        EXPECT_EQ(EpsvPort(c.reply), c.epsv);
        EXPECT_EQ(PasvPort(c.reply), c.pasv);
    }
}

// The name starts after the first "; " and may itself contain "; ". Entries of type cdir or pdir,
// in any case, give no name, as do lines without a space or without a name.
TEST(FtpListingTest, MlsdLines) {
    const std::vector<std::pair<QString, QString>> cases = {
        {u"type=file;size=12;modify=20260101120000; playing1_A.log"_s, u"playing1_A.log"_s},
        {u"type=file;size=3; name with; semicolon"_s, u"name with; semicolon"_s},
        {u"type=dir;perm=el; web lists"_s, u"web lists"_s},
        {u"Type=CDir;perm=el; ."_s, QString()},
        {u"type=pdir; .."_s, QString()},
        {u"size=1;type=cdir; /home/radio"_s, QString()},
        {u" no facts.log"_s, u"no facts.log"_s},
        {u"garbage"_s, QString()},
        {u"type=file;size=1;"_s, QString()},
    };
    for (const auto &[line, name] : cases)
        EXPECT_EQ(MlsdEntryName(line), name) << line.toStdString();

    // Lines that give no name (cdir, nonsense, blank) are skipped, and only the two names are
    // kept.
    EXPECT_EQ(Names(ListingFormat::Mlsd,
                    "type=file; b.log\r\ntype=cdir; .\r\nnonsense\r\n\r\ntype=dir; a\r\n"),
              (QStringList{u"b.log"_s, u"a"_s}));
    // UTF-8 when the server listed UTF8, else ISO 8859-1; the last line needs no end.
    EXPECT_EQ(Names(ListingFormat::Mlsd, "type=file; \xC3\x84rger.log", true),
              QStringList{u"\u00C4rger.log"_s});
    EXPECT_EQ(Names(ListingFormat::Mlsd, "type=file; \xC4rger.log\n", false),
              QStringList{u"\u00C4rger.log"_s});
}

// Unix lines and DOS lines with <DIR> or a size are both read. Only an 'l' entry loses its "->
// target", a non-numeric size gives no name, and a missing group column or a '+' after the mode is
// accepted.
TEST(FtpListingTest, ListLines) {
    const std::vector<std::pair<QString, QString>> cases = {
        {u"-rw-r--r--   1 root     root            6 Dec 17 02:42 x.log"_s, u"x.log"_s},
        {u"-rw-r--r--   1 owner    group       12345 Jan  5  2025 my song list.log"_s,
         u"my song list.log"_s},
        {u"drwxr-xr-x   2 ftp ftp 4096 Mar 1 10:00 web"_s, u"web"_s},
        {u"lrwxrwxrwx   1 u g 7 Mar  1 10:00 now.log -> a.log"_s, u"now.log"_s},
        {u"-rw-r--r-- 1 owner 12 Mar  1 10:00 no group.log"_s, u"no group.log"_s},
        {u"-rw-r--r--+  1 1001 1001 1 Mar  1 10:00 acl.log"_s, u"acl.log"_s},
        {u"-rw-r--r--   1 u g 1 Mar  1 10:00 arrow -> kept.log"_s, u"arrow -> kept.log"_s},
        {u"drwxr-xr-x 2 u g 4096 Mar 1 10:00 ."_s, QString()},
        {u"total 12"_s, QString()},
        {u"12-17-26  02:30PM       <DIR>          web"_s, u"web"_s},
        {u"12-17-2026  02:30PM              1234 playing1_A.log"_s, u"playing1_A.log"_s},
        {u"01-05-26  11:00AM                  0 two words.log"_s, u"two words.log"_s},
        {u"01-05-26  23:00                    7 clock.log"_s, u"clock.log"_s},
        {u"hello world"_s, QString()},
        {u"-rw-r--r-- 1 u g size Mar 1 10:00 bad.log"_s, QString()},
    };
    for (const auto &[line, name] : cases)
        EXPECT_EQ(ListEntryName(line), name) << line.toStdString();

    EXPECT_EQ(Names(ListingFormat::List, "total 2\r\n-rw-r--r-- 1 u g 3 Mar  1 10:00 a.log\r\n"
                                         "???\r\n12-17-26  02:30PM  5 b.log\n"),
              (QStringList{u"a.log"_s, u"b.log"_s}));

    // The walk stops when the visitor has what it needs.
    FtpListing listing{"-rw-r--r-- 1 u g 3 Mar  1 10:00 a.log\n"
                       "-rw-r--r-- 1 u g 3 Mar  1 10:00 b.log\n",
                       ListingFormat::List, false};
    QStringList seen;
    // Returning false after the first name stops the walk, so "b.log" is never visited.
    listing.ForEachName([&](const QString &name) {
        seen << name;
        return false;
    });
    EXPECT_EQ(seen, QStringList{u"a.log"_s});
}

} // namespace
