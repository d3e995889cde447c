// Reading a pinned host key fingerprint in the forms ssh-keygen and the
// certificate pin print, and matching it against the digest of a key.
#include "QtPrinters.h"
#include "SshHostKey.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A digest whose Base64 form has every kind of digit: "+", "/" and both cases.
QByteArray Digest() {
    // The same 32 bytes come back on every call, the size of a SHA-256 digest, so the key and each
    // expected text are built from one digest; the arithmetic wraps through char.
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(char(i * 37 + 250));
    return bytes;
}

// Parse gives no value for a text it cannot read, while an empty or blank text is a valid pin that
// is not set and matches no key. A set pin matches only when its bytes equal the key's digest,
// whether it was written in Base64 or in hexadecimal.
TEST(SshHostKeyTest, PinsAreReadInEitherFormAndNothingElse) {
    const SshHostKey key{Digest(), u"ED25519"_s};
    const QString base64 = QString::fromLatin1(Digest().toBase64(QByteArray::OmitTrailingEquals));
    // 32 bytes are 256 bits, which need 43 six-bit Base64 digits once the trailing "=" is left
    // off; the "one short" and "too many" cases below rest on this count.
    ASSERT_EQ(base64.size(), 43);
    ASSERT_EQ(key.Fingerprint(), u"SHA256:"_s + base64);
    EXPECT_EQ(key.Describe(), u"SHA256:"_s + base64 + u" (ED25519)"_s);
    const QString hex = QString::fromLatin1(Digest().toHex());

    struct Case {
        const char *name;
        QString text;
        bool valid;
        bool matches; // with valid: the pin is the key's
    };
    QString otherHex = hex;
    // Changing only the first hexadecimal digit keeps a well-formed 64-digit pin whose digest
    // differs from the key's.
    otherHex[0] = otherHex[0] == u'0' ? u'1' : u'0';
    const std::vector<Case> cases = {
        {"empty: no pin", QString(), true, false},
        {"blanks only: no pin", u"  "_s, true, false},
        {"as ssh-keygen -lf prints it", u"SHA256:"_s + base64, true, true},
        {"with its Base64 padding and blanks", u" SHA256:"_s + base64 + u"= "_s, true, true},
        {"without SHA256:", base64, true, true},
        {"64 hexadecimal digits", hex, true, true},
        {"hexadecimal in pairs with colons, upper case",
         QString::fromLatin1(Digest().toHex(':').toUpper()), true, true},
        {"another key's digest", otherHex, true, false},
        {"one Base64 digit short", u"SHA256:"_s + base64.left(42), false, false},
        {"a digit too many", u"SHA256:"_s + base64 + u"A"_s, false, false},
        {"not Base64", u"SHA256:"_s + base64.left(42) + u"!"_s, false, false},
        {"63 hexadecimal digits", hex.left(63), false, false},
        {"MD5 as old ssh printed it", u"MD5:16:27:ac:a5:76:28:2d:36:63:1b:56:4d:eb:df:a6:48"_s,
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pin = SshHostKeyPin::Parse(c.text);
        ASSERT_EQ(pin.has_value(), c.valid);
        // A case that should not parse stops here, since the checks below need a pin.
        if (!pin)
            continue;
        // Only text with something besides blanks sets a pin, so both "no pin" cases parse yet
        // stay unset.
        EXPECT_EQ(pin->IsSet(), !c.text.trimmed().isEmpty());
        EXPECT_EQ(pin->Matches(key), c.matches);
    }
}

TEST(SshHostKeyTest, RefusalsShowTheFingerprintAndHowToPinIt) {
    const SshHostKey key{Digest(), u"RSA"_s};
    for (HostKeyStanding standing :
         {HostKeyStanding::Unknown, HostKeyStanding::Changed, HostKeyStanding::NotPinned,
          HostKeyStanding::KnownHostsError}) {
        SCOPED_TRACE(int(standing));
        const QString text = HostKeyRefusalText(standing, key, u"/home/radio/.ssh/known_hosts"_s);
        EXPECT_TRUE(text.contains(key.Describe())) << text.toStdString();
        EXPECT_TRUE(text.contains(u"pin it: enter "_s + key.Fingerprint() +
                                  u" as Certificate SHA-256 (key CertificateSHA256)"_s))
            << text.toStdString();
        EXPECT_EQ(text.contains(u"changed"_s),
                  standing == HostKeyStanding::Changed || standing == HostKeyStanding::NotPinned)
            << text.toStdString();
        EXPECT_FALSE(text.contains(u'\n'));
    }
}

} // namespace
