#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// An SSH server's host key as the user sees it: the SHA-256 digest of the
// key in the form "ssh-keygen -lf" and "ssh-keyscan | ssh-keygen -lf -" print
// ("SHA256:" and 43 Base64 characters), and the kind of key ("ED25519").
struct SshHostKey {
    QByteArray sha256; // the 32 bytes of the digest
    QString type;      // "ED25519", "ECDSA", "RSA", ...

    // "SHA256:<base64 without padding>"
    QString Fingerprint() const;
    // "SHA256:... (ED25519)"
    QString Describe() const;
};

// A host key the user trusts by its fingerprint: [FTP] CertificateSHA256
// when Encryption is SFTP.
class SshHostKeyPin {
public:
    // No pin: the key must be in the user's known_hosts.
    SshHostKeyPin() = default;

    // Reads the pin setting: "SHA256:" and the Base64 digest as ssh-keygen
    // prints it (the "SHA256:" may be left out, padding "=" is allowed), or
    // the digest as 64 hexadecimal digits with colons allowed, as the
    // certificate pin takes it. Blanks around are ignored. Empty text gives
    // no pin; anything else that is not 32 bytes of digest gives nothing.
    static std::optional<SshHostKeyPin> Parse(const QString &text);

    bool IsSet() const { return !m_sha256.isEmpty(); }
    bool Matches(const SshHostKey &key) const { return IsSet() && key.sha256 == m_sha256; }

private:
    QByteArray m_sha256;
};

// The error line for a pin setting that Parse refuses.
QString BadHostKeyPinText(const QString &text);

// How the host key compared with what the user trusts.
enum class HostKeyStanding {
    Pinned,          // it is the pinned key
    Known,           // it is in known_hosts (no pin set)
    NotPinned,       // a pin is set and this is another key
    Unknown,         // no pin, and known_hosts has no key for the server
    Changed,         // no pin, and known_hosts holds another key for the server
    KnownHostsError, // known_hosts could not be read
};

// The error line that refuses `key` for `standing` (not for Pinned or Known):
// one line with the fingerprint to pin and where to put it; a changed key
// says that it changed. `knownHosts` is the file that was read.
QString HostKeyRefusalText(HostKeyStanding standing, const SshHostKey &key,
                           const QString &knownHosts);
