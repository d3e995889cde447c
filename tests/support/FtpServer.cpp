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
    return arguments;
}

} // namespace

FtpServer::FtpServer(FtpServerOptions options)
    : m_options(std::move(options))
    , m_script(QStringLiteral("ftp_server.py"), Arguments(m_options, m_root.path())) {}

QString FtpServer::PathOf(const QString &relative) const {
    return m_root.filePath(relative);
}
