/*
 * Runs openssl req once per object to write a fresh P-256 key and a two-day certificate into the
 * object's temporary folder, then loads that certificate back with Qt; any failure leaves a null
 * certificate and a reason in m_error.
 */
#include "TestCertificate.h"

#include <QFile>
#include <QProcess>

TestCertificate::TestCertificate(const QString &subjectAltName) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // An EC key: made at once, where an RSA key takes a noticeable while.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), KeyPath(), QStringLiteral("-out"), CertificatePath(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Oravine test server"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltName});
    // A run longer than 30 s or a nonzero exit is a failure, with openssl's merged output as the
    // reason.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        m_error =
            QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return;
    }
    QFile file(CertificatePath());
    if (file.open(QIODevice::ReadOnly))
        m_certificate = QSslCertificate(file.readAll(), QSsl::Pem);
    // Also null when the file could not be opened or held no PEM certificate.
    if (m_certificate.isNull())
        m_error = QStringLiteral("openssl wrote no readable certificate");
}
