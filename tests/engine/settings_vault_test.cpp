#include "PasswordVault.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

int Mode(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

TEST(PasswordVault, ProtectsUnderAPrivateKeyMadeOnFirstUse) {
    QTemporaryDir home;
    const QString folder = home.filePath(u"config/oravine"_qs);
    PasswordVault vault(folder);
    const QString password = QString::fromUtf8("pässwörd € ♪ \"=;");

    const QString stored = vault.Protect(password);
    EXPECT_TRUE(stored.startsWith(u"ORV1:"));
    EXPECT_TRUE(PasswordVault::IsProtected(stored));
    EXPECT_FALSE(stored.contains(u'\r') || stored.contains(u'\n'));
    // Neither the text nor its bytes stand in the value (a check for a short piece
    // such as "ss" would match random Base64 now and then).
    EXPECT_FALSE(stored.contains(password));
    EXPECT_FALSE(QByteArray::fromBase64(stored.mid(5).toLatin1()).contains(password.toUtf8()));
    EXPECT_NE(vault.Protect(password), stored); // a fresh nonce every time
    EXPECT_EQ(vault.Protect(QString()), QString());

    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(vault.KeyFilePath()), 0600);
    EXPECT_EQ(QFileInfo(vault.KeyFilePath()).size(), 32);

    // Another instance finds the same key and never replaces it.
    const QByteArray key = ReadAll(vault.KeyFilePath());
    PasswordVault again(folder);
    EXPECT_EQ(again.Unprotect(stored), password);
    again.Protect(u"x"_qs);
    EXPECT_EQ(ReadAll(vault.KeyFilePath()), key);
}

TEST(PasswordVault, RefusesWhatItCannotUnprotect) {
    QTemporaryDir home;
    PasswordVault mine(home.filePath(u"mine"_qs));
    PasswordVault theirs(home.filePath(u"theirs"_qs));
    const QString stored = mine.Protect(u"secret"_qs);
    theirs.Protect(u"own key"_qs);

    EXPECT_EQ(theirs.Unprotect(stored), std::nullopt); // other key
    EXPECT_EQ(PasswordVault(home.filePath(u"none"_qs)).Unprotect(stored), std::nullopt); // no key
    EXPECT_EQ(mine.Unprotect(u"plain"_qs), std::nullopt);
    EXPECT_EQ(mine.Unprotect(u"ORV1:"_qs), std::nullopt);
    EXPECT_EQ(mine.Unprotect(u"ORV1:!!!"_qs), std::nullopt);
    // One changed bit in the nonce, the ciphertext or the tag. (Changing a Base64
    // character instead may only touch the padding bits and change nothing.)
    const QByteArray box = QByteArray::fromBase64(stored.mid(5).toLatin1());
    for (const qsizetype at : {qsizetype(0), box.size() / 2, box.size() - 1}) {
        QByteArray changed = box;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(mine.Unprotect(u"ORV1:"_qs + QString::fromLatin1(changed.toBase64())),
                  std::nullopt)
            << at;
    }
    EXPECT_EQ(mine.Unprotect(stored), u"secret");
}

} // namespace
