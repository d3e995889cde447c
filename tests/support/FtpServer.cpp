#include "FtpServer.h"

namespace {

QStringList Arguments(const FtpServerOptions &options, const QString &root) {
    QStringList arguments{QStringLiteral("--root"),     root,
                          QStringLiteral("--user"),     options.User,
                          QStringLiteral("--password"), options.Password};
    if (options.NoMlsd)
        arguments << QStringLiteral("--no-mlsd");
    if (options.EchoPass)
        arguments << QStringLiteral("--echo-pass");
    if (options.NoData)
        arguments << QStringLiteral("--no-data");
    if (options.Silent)
        arguments << QStringLiteral("--silent");
    if (options.Port != 0)
        arguments << QStringLiteral("--port=%1").arg(options.Port);
    if (!options.TlsCertificate.isEmpty())
        arguments << QStringLiteral("--tls") << options.TlsCertificate << options.TlsKey;
    if (options.NoEpsv)
        arguments << QStringLiteral("--no-epsv");
    if (!options.Masquerade.isEmpty())
        arguments << QStringLiteral("--masquerade") << options.Masquerade;
    if (!options.Permissions.isEmpty())
        arguments << QStringLiteral("--perm") << options.Permissions;
    if (options.NoRenameOver)
        arguments << QStringLiteral("--no-rename-over");
    if (options.NoRename)
        arguments << QStringLiteral("--no-rename");
    return arguments;
}

} // namespace

FtpServer::FtpServer(FtpServerOptions options)
    : m_options(std::move(options))
    , m_script(QStringLiteral("ftp_server.py"), Arguments(m_options, m_root.path())) {}

QString FtpServer::PathOf(const QString &relative) const {
    return m_root.filePath(relative);
}
