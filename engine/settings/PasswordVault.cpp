/*
 * Encrypts and decrypts stored passwords with libsodium's secret box under a per-user key kept in
 * a file of its own. Protect and Unprotect both start libsodium and then go through LoadKey, which
 * reads the key file once and keeps the key in m_key for the vault's lifetime. Only Protect calls
 * CreateKey, and only when no key file exists yet. Key and plaintext buffers are wiped with
 * sodium_memzero after use.
 */
#include "PasswordVault.h"

#include "OravineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every protected value starts with this prefix. Unprotect skips its length before decoding the
// Base64.
const QLatin1String Marker("ORV1:");
const QLatin1String KeyFileName("settings.key");

// A negative result means the library could not start. Protect and Unprotect both call this before
// touching the key.
void InitSodium() {
    if (sodium_init() < 0)
        throw OravineError(QStringLiteral("The password protection could not be started"));
}

// write may take fewer bytes than asked, so the loop moves past each partial write until all bytes
// are out. A call interrupted by a signal is retried; any other error ends with false.
bool WriteAll(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

PasswordVault::PasswordVault(QString keyFolder)
    : m_folder(std::move(keyFolder)) {}

PasswordVault::~PasswordVault() {
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), static_cast<size_t>(m_key.size()));
}

QString PasswordVault::DefaultKeyFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/oravine");
}

bool PasswordVault::IsProtected(const QString &stored) {
    return stored.startsWith(Marker);
}

QString PasswordVault::KeyFilePath() const {
    return m_folder + QLatin1Char('/') + KeyFileName;
}

bool PasswordVault::LoadKey() {
    if (!m_key.isEmpty())
        return true;
    QFile file(KeyFilePath());
    // A missing key file is not an error here: false tells Protect to create one and tells
    // Unprotect to give up.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte more than a key makes a too-long file fail the size test, just as a short
    // one does.
    QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != crypto_secretbox_KEYBYTES) {
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        throw OravineError(QStringLiteral("The key file ") +
                           QDir::toNativeSeparators(KeyFilePath()) +
                           QStringLiteral(" that protects the stored passwords is damaged"));
    }
    m_key = key;
    return true;
}

void PasswordVault::CreateKey() {
    // Built first so that every failure below names the same key file path.
    const OravineError failure(QStringLiteral("Unable to write to ") +
                               QDir::toNativeSeparators(KeyFilePath()));
    const QByteArray folder = QFile::encodeName(m_folder);
    // The parents are made first so that mkdir itself sets 0700 on the key folder; a folder that
    // already exists keeps its mode.
    QDir().mkpath(QFileInfo(m_folder).absolutePath());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        throw failure;

    // Written under a temporary name, then linked into place: another copy of the
    // program may be doing the same, and an existing key must never be replaced.
    QByteArray temp = folder + "/.settings.key.XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        throw failure;
    unsigned char key[crypto_secretbox_KEYBYTES];
    randombytes_buf(key, sizeof key);
    const bool written = WriteAll(fd, key, sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    ::close(fd);
    const QByteArray target = QFile::encodeName(KeyFilePath());
    // EEXIST means a key file is already in place, whether from an earlier run or a concurrent
    // one. That counts as success, and LoadKey then reads whichever key won. The temporary name is
    // removed either way.
    const bool linked =
        written && (::link(temp.constData(), target.constData()) == 0 || errno == EEXIST);
    ::unlink(temp.constData());
    if (!linked)
        throw failure;
}

QString PasswordVault::Protect(const QString &password) {
    if (password.isEmpty())
        return QString();
    InitSodium();
    // A damaged key file throws from LoadKey rather than being replaced with a new key.
    if (!LoadKey()) {
        CreateKey();
        if (!LoadKey())
            throw OravineError(QStringLiteral("Unable to read ") +
                               QDir::toNativeSeparators(KeyFilePath()));
    }
    QByteArray plain = password.toUtf8();
    // The layout is nonce, then MAC and ciphertext. With the 24-byte nonce and 16-byte MAC, "abc"
    // gives 43 bytes, which become 60 Base64 characters after the marker.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), out,
                          reinterpret_cast<const unsigned char *>(m_key.constData()));
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return Marker + QString::fromLatin1(box.toBase64());
}

std::optional<QString> PasswordVault::Unprotect(const QString &stored) {
    if (!IsProtected(stored))
        return std::nullopt;
    InitSodium();
    // A damaged key file reads as no key, so Unprotect returns nothing instead of throwing.
    try {
        if (!LoadKey())
            return std::nullopt;
    } catch (const OravineError &) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &box = decoded.decoded;
    // The size is checked before subtracting, so the plaintext size below cannot go negative. A
    // failed authentication (wrong key, altered value) also yields nothing.
    if (!decoded || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), in + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES), in,
            reinterpret_cast<const unsigned char *>(m_key.constData())) != 0)
        return std::nullopt;
    QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return password;
}
