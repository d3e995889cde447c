#pragma once

#include "MariaDbServer.h"

#include <QByteArray>
#include <QString>

// Settings.ini for a station whose outlets are the test servers on loopback:
// [Settings] with the playout log and the refresh interval, and each outlet's
// section only when asked for. `extra` holds more keys of a section, each line
// ending in CR LF.
class StationSettings {
public:
    StationSettings(const QString &logPath, const QString &refreshInterval,
                    const QString &extra = QString())
        : m_settings(QStringLiteral("[Settings]\r\nRefreshInterval=%1\r\nLogFilePath=%2\r\n%3")
                         .arg(refreshInterval, logPath, extra)) {}

    // Uploads into the login folder of the FTP server at `port`, as "radio".
    StationSettings &Ftp(quint16 port, const QString &password, const QString &extra = QString()) {
        m_ftp = QStringLiteral("[FTP]\r\nHost=127.0.0.1\r\nFolder=\r\nPort=%1\r\nUserName=radio\r\n"
                               "Password=%2\r\n%3")
                    .arg(port)
                    .arg(password, extra);
        return *this;
    }

    // Title updates to the server at `port`, `delay` seconds after a change.
    StationSettings &Shoutcast(quint16 port, const QString &password, int delay,
                               const QString &extra = QString()) {
        m_shoutcast = QStringLiteral("[Shoutcast]\r\nActiveShoutcast=1\r\nURL=127.0.0.1\r\n"
                                     "Port=%1\r\nDelay=%2\r\nPassword=%3\r\n%4")
                          .arg(port)
                          .arg(delay)
                          .arg(password, extra);
        return *this;
    }

    // Saves each song on air into `dataBase` on the MariaDB server at `port`,
    // as its full account, the password written in the old Base64 form.
    StationSettings &DataBase(int port, const QString &dataBase = QStringLiteral("radio"),
                              const QString &extra = QString()) {
        m_dataBase =
            QStringLiteral("[DBConnect]\r\nAutoSaveToDataBase=1\r\nServer=127.0.0.1\r\n"
                           "DataBase=%1\r\nUser=%2\r\nPassword=%3\r\nPort=%4\r\n%5")
                .arg(dataBase, QString::fromLatin1(MariaDbServer::FullUser),
                     QString::fromLatin1(QByteArray(MariaDbServer::FullPassword).toBase64()))
                .arg(port)
                .arg(extra);
        return *this;
    }

    QByteArray Ini() const { return (m_ftp + m_shoutcast + m_settings + m_dataBase).toUtf8(); }

private:
    QString m_settings;
    QString m_ftp;
    QString m_shoutcast;
    QString m_dataBase;
};
