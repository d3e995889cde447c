/*
 * Turns a user's pin setting into a SHA-256 digest, and judges a server certificate either against
 * that pin or against the handshake's own errors. Parse and Matches share the stored 32-byte
 * digest. CertificateFingerprint writes the colon-joined upper-case form that Parse reads back,
 * and JudgeCertificate uses it in its refusal lines. DeferCertificateCheck must connect before the
 * handshake, so certificate errors are ignored while it runs. Afterwards CheckCertificate takes
 * the socket's recorded errors and peer certificate and gives the verdict before any data is sent.
 */
#include "TlsPin.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslSocket>

namespace {

constexpr int Sha256Bytes = 32;

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QByteArray Sha256Of(const QSslCertificate &certificate) {
    return certificate.digest(QCryptographicHash::Sha256);
}

} // namespace

std::optional<TlsPin> TlsPin::Parse(const QString &text) {
    QString digits;
    // Colons are skipped wherever they stand, so "AB:CD" and "ABCD" give the same digits. Any
    // other character that is not a hex digit refuses the whole text, and that includes a blank
    // inside it.
    for (const QChar c : text.trimmed()) {
        if (c == u':')
            continue;
        if (!IsHexDigit(c))
            return std::nullopt;
        digits += c;
    }
    TlsPin pin;
    // Text made only of colons has no digits but is not empty after trimming, so it is refused.
    // Only blank text gives the unset pin.
    if (digits.isEmpty())
        return text.trimmed().isEmpty() ? std::optional(pin) : std::nullopt;
    // Two digits per byte of the 32-byte digest. fromHex gets only checked hex digits here, so its
    // result is the full 32 bytes.
    if (digits.size() != 2 * Sha256Bytes)
        return std::nullopt;
    pin.m_sha256 = QByteArray::fromHex(digits.toLatin1());
    return pin;
}

bool TlsPin::Matches(const QSslCertificate &certificate) const {
    // The IsSet test keeps an unset pin from matching anything, and the isNull test refuses a
    // certificate the server never showed.
    return IsSet() && !certificate.isNull() && Sha256Of(certificate) == m_sha256;
}

QString BadPinText(const QString &text) {
    return QStringLiteral("The pinned certificate fingerprint \"%1\" is not 64 hexadecimal "
                          "digits (colons allowed)")
        .arg(text);
}

QString CertificateFingerprint(const QSslCertificate &certificate) {
    return QString::fromLatin1(Sha256Of(certificate).toHex(':').toUpper());
}

TlsVerdict JudgeCertificate(const QList<QSslError> &errors, const QSslCertificate &peer,
                            const TlsPin &pin) {
    if (peer.isNull())
        return {false, QStringLiteral("The server showed no certificate")};
    const QString fingerprint = CertificateFingerprint(peer);
    // With a pin set, the handshake errors are not looked at: the fingerprint alone decides, in
    // both directions.
    if (pin.IsSet()) {
        if (pin.Matches(peer))
            return {true, QString()};
        return {false, QStringLiteral("The server's certificate is not the pinned one: its SHA-256 "
                                      "fingerprint is %1. If you know that the server's "
                                      "certificate was changed, pin this fingerprint instead")
                           .arg(fingerprint)};
    }
    if (errors.isEmpty())
        return {true, QString()};
    QStringList reasons;
    // Errors with the same text are listed once, in the order first seen, so the line does not
    // repeat a reason.
    for (const QSslError &error : errors) {
        if (!reasons.contains(error.errorString()))
            reasons << error.errorString();
    }
    return {false, QStringLiteral("The server's certificate is not trusted (%1). If it is your "
                                  "server's own certificate, pin its SHA-256 fingerprint %2 to "
                                  "trust it")
                       .arg(reasons.join(QStringLiteral("; ")), fingerprint)};
}

void DeferCertificateCheck(QSslSocket &socket) {
    // Called during the handshake from inside waitForEncrypted, on this thread.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                     [&socket](const QList<QSslError> &) { socket.ignoreSslErrors(); });
}

TlsVerdict CheckCertificate(const QSslSocket &socket, const TlsPin &pin) {
    return JudgeCertificate(socket.sslHandshakeErrors(), socket.peerCertificate(), pin);
}
