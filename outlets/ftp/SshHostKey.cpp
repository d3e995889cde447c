/*
 * Turns the host-key pin setting into 32 digest bytes and words the lines shown for a host key.
 * SshHostKeyPin::Parse checks three spellings in turn: "SHA256:" with Base64, then hexadecimal,
 * then bare Base64. Fingerprint prints "SHA256:" with 43 unpadded Base64 characters, so every
 * fingerprint the refusal texts offer goes back through Parse unchanged. HostKeyRefusalText picks
 * a sentence by HostKeyStanding and always ends with the fingerprint to pin.
 */
#include "SshHostKey.h"

namespace {

constexpr int Sha256Bytes = 32;

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsBase64Digit(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

// Colons may stand anywhere and are dropped, so "ab:cd:…" and a bare run both count. Exactly 64
// hex digits in either case must remain, or nothing is returned.
std::optional<QByteArray> HexDigest(const QString &text) {
    QString digits;
    for (const QChar c : text) {
        if (c == u':')
            continue;
        if (!IsHexDigit(c))
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 2 * Sha256Bytes)
        return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

// Any number of trailing '=' are stripped, so padded and unpadded text both reach the 43-digit
// check. One '=' is added back to make the 44-character padded group before strict decoding. A
// result that is not exactly 32 bytes is refused.
std::optional<QByteArray> Base64Digest(QString text) {
    while (text.endsWith(u'='))
        text.chop(1);
    // 32 bytes take 43 Base64 digits; the last one carries 2 bits of padding.
    if (text.size() != 43)
        return std::nullopt;
    for (const QChar c : text) {
        if (!IsBase64Digit(c))
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1() + '=',
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != Sha256Bytes)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

QString SshHostKey::Fingerprint() const {
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(sha256.toBase64(QByteArray::OmitTrailingEquals));
}

QString SshHostKey::Describe() const {
    return QStringLiteral("%1 (%2)").arg(Fingerprint(), type);
}

// "SHA256:xyz" whose Base64 fails still reaches the bare Base64 try, but its ':' makes that fail
// too, so it gives nothing.
std::optional<SshHostKeyPin> SshHostKeyPin::Parse(const QString &text) {
    const QString trimmed = text.trimmed();
    SshHostKeyPin pin;
    // Blank text is not an error: it gives a pin whose IsSet() is false, which is different from
    // the empty optional returned for text that cannot be read.
    if (trimmed.isEmpty())
        return pin;
    std::optional<QByteArray> digest;
    if (trimmed.startsWith(QStringLiteral("SHA256:")))
        digest = Base64Digest(trimmed.mid(7));
    else
        digest = HexDigest(trimmed);
    if (!digest)
        digest = Base64Digest(trimmed);
    if (!digest)
        return std::nullopt;
    pin.m_sha256 = *digest;
    return pin;
}

QString BadHostKeyPinText(const QString &text) {
    return QStringLiteral("The pinned host key fingerprint \"%1\" is neither SHA256: with 43 "
                          "Base64 characters (as ssh-keygen -lf prints it) nor 64 hexadecimal "
                          "digits")
        .arg(text);
}

QString HostKeyRefusalText(HostKeyStanding standing, const SshHostKey &key,
                           const QString &knownHosts) {
    const QString pinIt =
        QStringLiteral("pin it: enter %1 as Certificate SHA-256 (key CertificateSHA256)");
    // Only NotPinned adds "instead", because a pin is already set and the new one replaces it.
    switch (standing) {
    case HostKeyStanding::NotPinned:
        return QStringLiteral("The server's host key has changed: it is not the pinned one, its "
                              "fingerprint is %1. If you know that the server's key was changed, ")
                   .arg(key.Describe()) +
               pinIt.arg(key.Fingerprint()) + QStringLiteral(" instead");
    case HostKeyStanding::Changed:
        return QStringLiteral("The server's host key has changed since it was stored in %1: its "
                              "fingerprint is now %2. Someone may be in between; if you know "
                              "that the server's key was changed, ")
                   .arg(knownHosts, key.Describe()) +
               pinIt.arg(key.Fingerprint());
    case HostKeyStanding::KnownHostsError:
        return QStringLiteral("The server's host key %1 cannot be checked: %2 cannot be read. If "
                              "it is your server's key, ")
                   .arg(key.Describe(), knownHosts) +
               pinIt.arg(key.Fingerprint());
    // These three fall through to the unknown-key line after the switch. Pinned and Known are not
    // meant to reach here at all.
    case HostKeyStanding::Unknown:
    case HostKeyStanding::Pinned:
    case HostKeyStanding::Known:
        break;
    }
    return QStringLiteral("The server's host key is not known: its fingerprint is %1, and %2 "
                          "does not list it. If it is your server's key, ")
               .arg(key.Describe(), knownHosts) +
           pinIt.arg(key.Fingerprint()) + QStringLiteral(" or add it to %1").arg(knownHosts);
}
