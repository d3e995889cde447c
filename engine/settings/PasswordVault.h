#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Protects the passwords kept in Settings.ini with a random per-user key that only
// this user account can read (XSalsa20-Poly1305 secret box, libsodium). The key
// lives in a file of its own, 0600 in a 0700 folder, made on first use.
// A protected value is one line: "ORV1:" and Base64 of nonce + ciphertext.
class PasswordVault {
public:
    // keyFolder: folder of the key file; see DefaultKeyFolder().
    explicit PasswordVault(QString keyFolder = DefaultKeyFolder());
    ~PasswordVault();
    PasswordVault(const PasswordVault &) = delete;
    PasswordVault &operator=(const PasswordVault &) = delete;

    // $XDG_CONFIG_HOME/oravine, else ~/.config/oravine.
    static QString DefaultKeyFolder();

    // True when stored carries the marker of the protected form.
    static bool IsProtected(const QString &stored);

    // The protected form of password; an empty password gives an empty value.
    // Creates the key on first use (never replaces an existing one). Throws
    // OravineError naming the key file when it cannot be made or read.
    QString Protect(const QString &password);

    // The password of a protected value, or nothing when it cannot be unprotected
    // (other user account, other or missing key, damaged value).
    std::optional<QString> Unprotect(const QString &stored);

    QString KeyFilePath() const;

private:
    bool LoadKey();
    void CreateKey();

    QString m_folder;
    QByteArray m_key;
};
