// A host that never answers a connection attempt (a firewall that drops
// packets) holds neither a stop nor more than the connect limit: the FTP and
// HTTP clients alike, plain and over TLS.
#include "BlackHoleListener.h"
#include "FtpClient.h"
#include "HttpClient.h"
#include "OravineError.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// One client's attempt to reach 127.0.0.1:port within `limitMs`, and its stop.
struct Client {
    std::function<QString()> attempt; // the error text it ends with
    std::function<void()> abort;      // from another thread
};

struct Case {
    const char *name;
    std::function<Client(quint16 port, int limitMs)> make;
    // What a connection the host never answers ends with, after a 1 s limit.
    QString timedOut;
};

Client Ftp(quint16 port, int limitMs) {
    auto client = std::make_shared<FtpClient>(FtpTimeouts{.connectMs = limitMs});
    client->SetHost(u"127.0.0.1"_s);
    client->SetPort(port);
    client->SetUserName(u"radio"_s);
    return {[client] {
                try {
                    client->Connect();
                    return u"connected"_s;
                } catch (const OravineError &error) {
                    return error.Message();
                }
            },
            [client] { client->Abort(); }};
}

Client Http(quint16 port, int limitMs, bool tls) {
    auto client = std::make_shared<HttpClient>(std::chrono::milliseconds(limitMs));
    const HttpEndpoint endpoint{u"127.0.0.1"_s, QString::number(port), tls, {}};
    return {[client, endpoint] {
                const HttpGetResult result = client->Get(endpoint, "/", {});
                return result.kind == HttpGetResult::Kind::Success ? u"connected"_s
                                                                   : result.errorText;
            },
            [client] { client->Abort(); }};
}

const Case Cases[] = {
    {"FTP", Ftp, u"No connection to 127.0.0.1:%1 within 1 s"_s},
    {"HTTP", [](quint16 port, int limitMs) { return Http(port, limitMs, false); },
     u"Connect timed out after 1 second (server 127.0.0.1:%1)"_s},
    {"HTTPS", [](quint16 port, int limitMs) { return Http(port, limitMs, true); },
     u"Connect timed out after 1 second (server 127.0.0.1:%1)"_s},
};

// True while some socket of this machine waits for the answer to its
// connection attempt to 127.0.0.1:port (SYN_SENT in the kernel's table).
bool AttemptWaiting(quint16 port) {
    QFile table(u"/proc/net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray remote =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
            return true;
    }
    return false;
}

TEST(ConnectStopTest, AStopEndsAnAttemptTheHostNeverAnswers) {
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        BlackHoleListener host;
        ASSERT_NE(host.Port(), 0);
        // A limit far beyond the stop's: the stop, not the limit, ends it.
        const Client client = c.make(host.Port(), 120000);
        QString error;
        QElapsedTimer clock;
        clock.start();
        std::thread attempt([&] { error = client.attempt(); });
        const bool waiting = QTest::qWaitFor([&] { return AttemptWaiting(host.Port()); }, 5000);
        client.abort();
        attempt.join();
        ASSERT_TRUE(waiting) << "no attempt to connect was seen waiting";
        EXPECT_EQ(error, u"Stopped"_s);
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST(ConnectStopTest, AnAttemptTheHostNeverAnswersEndsAtTheLimitAndSaysSo) {
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        BlackHoleListener host;
        ASSERT_NE(host.Port(), 0);
        EXPECT_EQ(c.make(host.Port(), 1000).attempt(), c.timedOut.arg(host.Port()));
    }
}

} // namespace
