#pragma once

#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

// A fresh key and self-signed certificate, made with "openssl req" in a
// temporary folder that lives as long as this object.
class TestCertificate {
public:
    // `subjectAltName` as openssl takes it, e.g. "IP:127.0.0.1" or
    // "DNS:ftp.example.test".
    explicit TestCertificate(const QString &subjectAltName = QStringLiteral("IP:127.0.0.1"));

    // False (with the reason in Error()) when openssl failed.
    bool IsValid() const { return !m_certificate.isNull(); }
    QString Error() const { return m_error; }

    QString CertificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString KeyPath() const { return m_dir.filePath(QStringLiteral("key.pem")); }
    const QSslCertificate &Certificate() const { return m_certificate; }

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QString m_error;
};
