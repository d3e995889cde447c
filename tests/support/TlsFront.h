#pragma once

#include <QProcess>
#include <QString>

// A TLS server on 127.0.0.1 (a free port) in front of a plain TCP server on
// 127.0.0.1: socat, one forked child per connection, so a test server that
// speaks plain HTTP (RecordingHttpServer) is reached over HTTPS. It shows the
// given certificate and asks for none. Stopped when this object dies, or by
// the kernel when the test process does.
class TlsFront {
public:
    TlsFront(const QString &certificatePath, const QString &keyPath, quint16 backendPort);
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    // False (with the reason in Error()) when socat did not come up.
    bool IsRunning() const { return m_port != 0; }
    QString Error() const { return m_error; }
    quint16 Port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
