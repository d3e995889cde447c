/*
 * Starts the Python test FTP server through ScriptServer. Each FtpServerOptions field becomes a
 * command-line flag for ftp_server.py, and the server gets the object's temporary folder as its
 * root. The object owns both the folder and the script for its whole lifetime.
 */
#include "FtpServer.h"

namespace {

// Credentials are always passed; every other flag appears only when its option differs from the
// default. For example, port 2121 and replyDelayMs 300 add "--port=2121" and "--reply-delay=300".
QStringList Arguments(const FtpServerOptions &options, const QString &root) {
    QStringList arguments{QStringLiteral("--root"),     root,
                          QStringLiteral("--user"),     options.user,
                          QStringLiteral("--password"), options.password};
    if (options.noMlsd)
        arguments << QStringLiteral("--no-mlsd");
    if (options.echoPass)
        arguments << QStringLiteral("--echo-pass");
    if (options.noData)
        arguments << QStringLiteral("--no-data");
    if (options.silent)
        arguments << QStringLiteral("--silent");
    if (options.port != 0)
        arguments << QStringLiteral("--port=%1").arg(options.port);
    // --tls takes two values, certificate then key, and the key is passed only together with a
    // certificate.
    if (!options.tlsCertificate.isEmpty())
        arguments << QStringLiteral("--tls") << options.tlsCertificate << options.tlsKey;
    if (options.noEpsv)
        arguments << QStringLiteral("--no-epsv");
    if (!options.masquerade.isEmpty())
        arguments << QStringLiteral("--masquerade") << options.masquerade;
    if (!options.permissions.isEmpty())
        arguments << QStringLiteral("--perm") << options.permissions;
    if (options.noRenameOver)
        arguments << QStringLiteral("--no-rename-over");
    if (options.noRename)
        arguments << QStringLiteral("--no-rename");
    if (options.replyDelayMs != 0)
        arguments << QStringLiteral("--reply-delay=%1").arg(options.replyDelayMs);
    return arguments;
}

} // namespace

// Arguments reads the member m_options, not the parameter, which has already been moved from at
// that point.
FtpServer::FtpServer(FtpServerOptions options)
    : m_options(std::move(options))
    , m_script(QStringLiteral("ftp_server.py"), Arguments(m_options, m_root.path())) {}

// Joins relative onto the root, for example "a/b.txt" gives "<root>/a/b.txt"; whether the file
// exists is not checked.
QString FtpServer::PathOf(const QString &relative) const {
    return m_root.filePath(relative);
}
