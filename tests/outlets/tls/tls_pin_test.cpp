// Reading a pinned fingerprint and judging a server's certificate by it.
#include "QtPrinters.h"
#include "TestCertificate.h"
#include "TlsPin.h"

#include <QCryptographicHash>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture sharing two certificates across every test of the suite: s_one is the one the pins are
// made from, and s_other is a second one that no pin made from s_one may match.
class TlsPinTest : public ::testing::Test {
protected:
    // Made once per suite rather than once per test, so each test reads the same two certificates;
    // TearDownTestSuite frees them.
    static void SetUpTestSuite() {
        s_one = new TestCertificate();
        s_other = new TestCertificate();
    }
    static void TearDownTestSuite() {
        delete s_one;
        delete s_other;
    }
    // Checks validity before each test, so a failure to make the certificates shows its own error
    // here rather than as a wrong fingerprint later.
    void SetUp() override {
        ASSERT_TRUE(s_one->IsValid()) << s_one->Error().toStdString();
        ASSERT_TRUE(s_other->IsValid()) << s_other->Error().toStdString();
    }
    static TestCertificate *s_one;
    static TestCertificate *s_other;
};
TestCertificate *TlsPinTest::s_one = nullptr;
TestCertificate *TlsPinTest::s_other = nullptr;

// Parses a text the test expects to be a valid pin; if Parse refuses it, the failure is recorded
// with the text and a default TlsPin is returned so the test can go on.
TlsPin PinOf(const QString &text) {
    const auto pin = TlsPin::Parse(text);
    EXPECT_TRUE(pin.has_value()) << text.toStdString();
    return pin.value_or(TlsPin());
}

TEST_F(TlsPinTest, FingerprintIsWhatOpensslShows) {
    // The user may check the fingerprint on the server with openssl; both
    // must show the same text.
    QProcess openssl;
    // Asks openssl for the SHA-256 fingerprint of the same certificate file, so the two can be
    // compared side by side.
    openssl.start(u"openssl"_s, {u"x509"_s, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s, u"-in"_s,
                                 s_one->CertificatePath()});
    // Waits up to 30 s; a missing openssl or a hung process fails the test here.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QString shown = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    const QString fingerprint = CertificateFingerprint(s_one->Certificate());
    // section(u'=', 1) keeps what follows the first '=', and CertificateFingerprint must give
    // exactly that text, letter case included.
    EXPECT_EQ(shown.section(u'=', 1), fingerprint);
    // 32 bytes as two hex digits each, joined by 31 colons: 64 + 31 = 95.
    EXPECT_EQ(fingerprint.size(), 95);
}

TEST_F(TlsPinTest, ReadsPinTexts) {
    const QString fingerprint = CertificateFingerprint(s_one->Certificate());
    // The same 64 digits without colons, from which the malformed cases are cut.
    const QString plain = QString(fingerprint).remove(u':');
    struct Case {
        QString text;
        bool valid;
        bool set;
    };
    // Each case gives the text, whether Parse accepts it, and whether the accepted pin is set and
    // so matches s_one. Blank text is accepted as an unset pin, and so are case changes,
    // surrounding whitespace and extra colons. Lengths of 62 and 66 digits, a non-hex 'g', an
    // inner space, colons alone and a leading label are refused.
    const std::vector<Case> cases = {
        {fingerprint, true, true},
        {fingerprint.toLower(), true, true},
        {plain, true, true},
        {plain.toLower(), true, true},
        {u"  "_s + fingerprint + u"\t"_s, true, true},
        {plain.left(10) + u"::"_s + plain.mid(10), true, true},
        {QString(), true, false},
        {u"   "_s, true, false},
        {plain.left(62), false, false},
        {plain + u"00"_s, false, false},
        {plain.left(63) + u"g"_s, false, false},
        {plain.left(32) + u" "_s + plain.mid(32), false, false},
        {u":::"_s, false, false},
        {u"sha256 Fingerprint="_s + fingerprint, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto pin = TlsPin::Parse(c.text);
        // ASSERT rather than EXPECT, because the checks below dereference the pin, which a wrong
        // has_value would make meaningless.
        ASSERT_EQ(pin.has_value(), c.valid);
        if (!pin)
            continue;
        EXPECT_EQ(pin->IsSet(), c.set);
        // An unset pin matches nothing, so Matches equals IsSet for s_one; no pin made from s_one
        // may match s_other.
        EXPECT_EQ(pin->Matches(s_one->Certificate()), c.set);
        EXPECT_FALSE(pin->Matches(s_other->Certificate()));
    }
    // A null certificate matches even a set pin never.
    EXPECT_FALSE(PinOf(fingerprint).Matches(QSslCertificate()));
    // The refusal message quotes the text as the user gave it.
    EXPECT_EQ(BadPinText(u"12:AB"_s),
              u"The pinned certificate fingerprint \"12:AB\" is not 64 hexadecimal digits "
              u"(colons allowed)"_s);
}

TEST_F(TlsPinTest, JudgesCertificates) {
    const QSslCertificate &one = s_one->Certificate();
    const QString fingerprint = CertificateFingerprint(one);
    const QSslError selfSigned(QSslError::SelfSignedCertificate, one);
    const QSslError wrongHost(QSslError::HostNameMismatch, one);
    const TlsPin none;
    const TlsPin right = PinOf(fingerprint);
    const TlsPin wrong = PinOf(CertificateFingerprint(s_other->Certificate()));

    const QString untrusted = u"The server's certificate is not trusted (%1). If it is your "
                              u"server's own certificate, pin its SHA-256 fingerprint "_s +
                              fingerprint + u" to trust it"_s;
    const QString notPinned = u"The server's certificate is not the pinned one: its SHA-256 "
                              u"fingerprint is "_s +
                              fingerprint +
                              u". If you know that the server's certificate was changed, pin "
                              u"this fingerprint instead"_s;
    struct Case {
        const char *name;
        QList<QSslError> errors;
        QSslCertificate peer;
        TlsPin pin;
        bool accepted;
        QString error;
    };
    const std::vector<Case> cases = {
        {"vouched for, no pin", {}, one, none, true, QString()},
        {"self-signed, no pin",
         {selfSigned},
         one,
         none,
         false,
         untrusted.arg(selfSigned.errorString())},
        {"self-signed for another host, no pin",
         {selfSigned, wrongHost, selfSigned},
         one,
         none,
         false,
         untrusted.arg(selfSigned.errorString() + u"; "_s + wrongHost.errorString())},
        {"self-signed for another host, pinned",
         {selfSigned, wrongHost},
         one,
         right,
         true,
         QString()},
        {"vouched for, pinned", {}, one, right, true, QString()},
        {"vouched for, another pinned", {}, one, wrong, false, notPinned},
        {"self-signed, another pinned", {selfSigned}, one, wrong, false, notPinned},
        {"no certificate",
         {},
         QSslCertificate(),
         right,
         false,
         u"The server showed no certificate"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TlsVerdict verdict = JudgeCertificate(c.errors, c.peer, c.pin);
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(verdict.error, c.error);
    }
}

} // namespace
