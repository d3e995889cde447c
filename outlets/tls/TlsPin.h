#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>

#include <optional>

class QSslCertificate;
class QSslSocket;

// A server certificate the user trusts by its SHA-256 fingerprint: the way
// to use a server whose certificate no authority vouches for (self-signed).
class TlsPin {
public:
    // No pin: only a certificate that the system's authorities vouch for,
    // issued for the host name, is accepted.
    TlsPin() = default;

    // Reads the text of a pin setting: 64 hexadecimal digits in either case,
    // colons allowed anywhere between them (as CertificateFingerprint and
    // "openssl x509 -fingerprint -sha256" show it), blanks around ignored.
    // Empty text gives no pin; anything else gives nothing.
    static std::optional<TlsPin> Parse(const QString &text);

    bool IsSet() const { return !m_sha256.isEmpty(); }

    // True when a pin is set and `certificate` has its fingerprint.
    bool Matches(const QSslCertificate &certificate) const;

private:
    QByteArray m_sha256; // the 32 bytes of the digest; empty: no pin
};

// The error line for a pin setting that Parse refuses.
QString BadPinText(const QString &text);

// The SHA-256 fingerprint of `certificate` in the form the user pastes into
// the pin setting: 32 pairs of upper-case hexadecimal digits joined by colons.
QString CertificateFingerprint(const QSslCertificate &certificate);

struct TlsVerdict {
    bool accepted = false;
    QString error; // the error line when refused; empty when accepted
};

// Judges the certificate a server showed, from the errors its handshake
// found. With a pin set exactly the pinned certificate is accepted, whatever
// the errors: the user has said that this one is the server's. Without a pin
// any error refuses. A refusal's line says what is wrong and shows the
// fingerprint to pin, saying so.
TlsVerdict JudgeCertificate(const QList<QSslError> &errors, const QSslCertificate &peer,
                            const TlsPin &pin);

// Lets the handshake of `socket` finish in spite of certificate errors, so
// that the caller can judge them with CheckCertificate before it sends a
// single byte. Call before the handshake starts.
void DeferCertificateCheck(QSslSocket &socket);

// JudgeCertificate on an encrypted socket whose check was deferred.
TlsVerdict CheckCertificate(const QSslSocket &socket, const TlsPin &pin);
