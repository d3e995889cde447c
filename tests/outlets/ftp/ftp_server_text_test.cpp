// What a hostile or odd FTP server says reaches the message area as one
// short line without control characters and without the password, and a
// data connection from a foreign address is named as refused.
#include "FtpTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ftptest;

namespace {

struct Case {
    const char *name;
    QString script;
    QString message;
};

// The greeting, and "USER" read.
const QString AtUser = u"send 220 Hello\nexpect\n"_s;
// The same, and "PASS" read after a 331.
const QString AtPass = AtUser + u"send 331 Password please\nexpect\n"_s;

TEST(FtpServerTextTest, ServerTextIsOneShortLineWithoutControlCharactersOrPassword) {
    const QString longLine = u"Login incorrect:"_s + QString(300000, u'x');
    const std::vector<Case> cases = {
        {"terminal escapes, BEL, backspace, DEL",
         AtUser + u"send-escaped 0 530 \\x1b[2J\\x1b]0;owned\\x07Login\\x08\\x08 in\\x7fcorrect"_s,
         u"[2J ]0;owned Login in correct"_s},
        {"C1 control characters (Latin-1 bytes 0x80-0x9f)",
         AtUser + u"send-escaped 0 530 Login\\x9b31m incorrect\\x85"_s, u"Login 31m incorrect"_s},
        {"a 300,000-character line", AtUser + u"send-escaped 300000 530 Login incorrect:"_s,
         longLine.left(197) + u"..."_s},
        {"a line that is no reply at all", AtUser + u"send-escaped 300000 \\x1b[31mnot a reply:"_s,
         u"The server sent a line that is not an FTP reply: "_s +
             QString(u"[31mnot a reply:"_s + QString(300000, u'x')).left(197) + u"..."_s},
        {"many lines", AtUser + u"send 530-First\\r\\n530-  second\\r\\n530 third"_s,
         u"First second third"_s},
        // Masked before the cut, so no part of it is left at the end.
        {"password at the end of the cut",
         AtPass + u"send 530 "_s + QString(195, u'y') + u"secret"_s,
         QString(195, u'y') + u"*****"_s},
        {"password cut across two lines of the reply",
         AtPass + u"send 530-Wrong password sec\\r\\n530 ret"_s, u"Wrong password *****"_s},
        {"password in capitals", AtPass + u"send 530 Wrong password SECRET"_s,
         u"Wrong password *****"_s},
        {"password percent-encoded", AtPass + u"send 530 Wrong password %73%65%43ret"_s,
         u"Wrong password *****"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadAgainst(c.script, 5000, 5000, false), QStringList{ErrorLine + c.message});
    }
}

TEST(FtpServerTextTest, ADataConnectionFromAForeignAddressIsNamedAsRefused) {
    // The control connection is on 127.0.0.1; the peer connects back from
    // 127.0.0.2, is refused, and then ends the transfer as it sees fit.
    const QString foreign = LoggedIn + u"send 200 Port set\n"
                                       u"expect\nsend 150 Here it comes\n"
                                       u"data-connect-from 127.0.0.2\n"
                                       u"sleep 300\n"_s;
    const QString refused =
        u"Refused a data connection from 127.0.0.2 (not the server's address 127.0.0.1); the "
        u"server then answered: "_s;
    const std::vector<Case> cases = {
        {"the server thinks it sent the listing", foreign + u"send 226 Transfer complete"_s,
         refused + u"Transfer complete"_s},
        {"the server saw its connection fail", foreign + u"send 425 Can't open data connection"_s,
         refused + u"Can't open data connection"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadAgainst(c.script, 5000, 5000, false), QStringList{ErrorLine + c.message});
    }
}

} // namespace
