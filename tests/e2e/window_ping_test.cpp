// The window stays alive while the web host takes the FTP connection and
// never answers: the built program runs with its window on an X server of the
// test's own, the test acts as the window manager and pings the window all
// along (_NET_WM_PING, as a window manager asks whether a client hangs), and
// the playout log changes every second and a half. Each title must still go
// out at once and each ping be answered at once.

#include "FtpServer.h"
#include "PlayoutLog.h"
#include "RecordingHttpServer.h"
#include "StationSettings.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <poll.h>

namespace {

using namespace Qt::StringLiterals;

// A window manager's side of _NET_WM_PING, on a connection of its own: a
// ping every 50 ms to one window, on a thread of its own, and the longest any
// ping waited for its answer (or has waited so far, for one never answered).
// An answer within `promptMs` is prompt.
class WindowManagerPing {
public:
    struct Tally {
        int sent = 0;
        int answered = 0;
        qint64 worstMs = 0;   // the longest wait for an answer
        qint64 worstAtMs = 0; // when that ping was sent, from Start()
        QString error;        // the connection to the X server broke
    };

    WindowManagerPing(const QString &display, qint64 promptMs)
        : m_promptMs(promptMs) {
        m_connection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = Atom("WM_PROTOCOLS");
        m_ping = Atom("_NET_WM_PING");
        m_pid = Atom("_NET_WM_PID");
        m_timeProbe = Atom("_ORAVINE_TEST_TIME");
        // The client answers by sending the ping back to the root window, to
        // whoever selected there one of the masks it names: SubstructureNotify
        // and SubstructureRedirect say the EWMH, Qt sends it with
        // StructureNotify and SubstructureRedirect. Redirect would also make
        // this the window manager that must map every window, which it has no
        // need to be; both notify masks take either client's answer.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                              XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    ~WindowManagerPing() {
        Stop();
        xcb_disconnect(m_connection);
    }

    WindowManagerPing(const WindowManagerPing &) = delete;
    WindowManagerPing &operator=(const WindowManagerPing &) = delete;

    bool Connected() const { return xcb_connection_has_error(m_connection) == 0; }

    // The shown top-level window of process `pid`; 0 while it has none.
    xcb_window_t WindowOf(qint64 pid) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            const QList<uint32_t> owner = Cardinals(children[i], m_pid, XCB_ATOM_CARDINAL);
            if (shown && owner.size() == 1 && owner.first() == uint32_t(pid))
                found = children[i];
        }
        free(tree);
        return found;
    }

    // Whether the window says it answers pings (in WM_PROTOCOLS).
    bool TakesPing(xcb_window_t window) {
        return Cardinals(window, m_protocols, XCB_ATOM_ATOM).contains(m_ping);
    }

    // Pings `window` from now until Stop().
    void Start(xcb_window_t window) {
        m_window = window;
        m_baseTime = ServerTime();
        m_thread = std::thread([this] { Run(); });
    }

    // How many of the last pings in a row were answered promptly.
    int PromptInARow() const { return m_promptInARow; }

    // Starts the tally afresh from the next ping on; the pings out are no
    // longer waited for.
    void Restart() { m_restart = true; }

    // Sends no more pings, gives the last ones a second to be answered and
    // tells how it went. Whatever was never answered counts with its wait
    // until then.
    Tally Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_tally;
    }

private:
    xcb_atom_t Atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The 32-bit values of a window's property of the given type.
    QList<uint32_t> Cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 64),
            nullptr);
        QList<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        free(reply);
        return values;
    }

    // The X server's time now, as a window manager stamps its pings: a
    // property change on the root window reports it.
    xcb_timestamp_t ServerTime() {
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_root, m_timeProbe,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        m_sinceBase.start();
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const bool probe =
                (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == m_timeProbe;
            const xcb_timestamp_t time =
                probe ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
            free(event);
            if (probe)
                return time;
        }
        return XCB_CURRENT_TIME;
    }

    void SendPing(xcb_timestamp_t stamp) {
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = m_window;
        ping.type = m_protocols;
        ping.data.data32[0] = m_ping;
        ping.data.data32[1] = stamp;
        ping.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&ping));
        xcb_flush(m_connection);
    }

    void Run() {
        const qint64 periodMs = 50;
        const int fd = xcb_get_file_descriptor(m_connection);
        QElapsedTimer clock;
        clock.start();
        // Pings out, by their time stamp (each 50 ms apart, so each its own):
        // when each was sent.
        std::map<xcb_timestamp_t, qint64> waiting;
        qint64 nextPing = 0;
        qint64 drainUntil = -1;
        const auto note = [this](qint64 waitMs, qint64 sentAtMs) {
            if (waitMs >= m_promptMs)
                m_promptInARow = 0;
            if (waitMs > m_tally.worstMs) {
                m_tally.worstMs = waitMs;
                m_tally.worstAtMs = sentAtMs;
            }
        };
        for (;;) {
            const qint64 now = clock.elapsed();
            if (m_restart.exchange(false)) {
                waiting.clear();
                m_tally = Tally();
            }
            if (m_stop && drainUntil < 0)
                drainUntil = now + 1000;
            if (drainUntil >= 0 && (waiting.empty() || now >= drainUntil))
                break;
            if (drainUntil < 0 && now >= nextPing) {
                const auto stamp = xcb_timestamp_t(m_baseTime + m_sinceBase.elapsed());
                SendPing(stamp);
                waiting[stamp] = now;
                ++m_tally.sent;
                nextPing = now + periodMs;
            }
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, int(std::clamp<qint64>(nextPing - clock.elapsed(), 1, periodMs)));
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const auto *answer = reinterpret_cast<xcb_client_message_event_t *>(event);
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                    answer->window == m_root && answer->type == m_protocols &&
                    answer->data.data32[0] == m_ping && answer->data.data32[2] == m_window) {
                    if (const auto ping = waiting.find(answer->data.data32[1]);
                        ping != waiting.end()) {
                        const qint64 waitMs = clock.elapsed() - ping->second;
                        note(waitMs, ping->second);
                        if (waitMs < m_promptMs)
                            ++m_promptInARow;
                        ++m_tally.answered;
                        waiting.erase(ping);
                    }
                }
                free(event);
            }
            if (xcb_connection_has_error(m_connection)) {
                m_tally.error = u"the connection to the X server broke"_s;
                break;
            }
            for (const auto &[stamp, sentAt] : waiting)
                note(clock.elapsed() - sentAt, sentAt);
        }
        for (const auto &[stamp, sentAt] : waiting)
            note(clock.elapsed() - sentAt, sentAt);
    }

    const qint64 m_promptMs;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    xcb_atom_t m_pid = 0;
    xcb_atom_t m_timeProbe = 0;
    xcb_window_t m_window = 0;
    xcb_timestamp_t m_baseTime = 0;
    QElapsedTimer m_sinceBase;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_restart = false;
    std::atomic<int> m_promptInARow = 0;
    std::thread m_thread;
    Tally m_tally; // the thread's own until it is joined
};

// The station's fixed parts: the program with its window on `display`, its
// Settings.ini and playout log in a folder of their own.
class WindowStation {
public:
    explicit WindowStation(const QString &display)
        : m_display(display) {
        m_log.SetPath(m_dir.filePath(u"playing1_A.log"_s));
    }
    ~WindowStation() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString SettingsPath() const { return m_dir.filePath(u"Settings.ini"_s); }
    PlayoutLog &Log() { return m_log; }

    // The window, not --headless: xcb on the test's own display, for this
    // child alone.
    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"HOME"_s, m_dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
        env.insert(u"TMPDIR"_s, m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.start(qEnvironmentVariable("ORAVINE_BINARY_DIR") + u"/app/oravine"_s,
                        {u"--settings"_s, SettingsPath()});
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    qint64 ProcessId() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }

    QString Errors() {
        m_process.waitForReadyRead(0);
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QTemporaryDir m_dir;
    QString m_display;
    PlayoutLog m_log;
    QProcess m_process;
    QString m_errors;
};

// Whether a connection from this machine to 127.0.0.1:`port` stands
// (ESTABLISHED in /proc/net/tcp, whose ports are in hex).
bool ConnectedTo(quint16 port) {
    const QString remote = u"0100007F:%1"_s.arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QString &line : ReadText(u"/proc/net/tcp"_s).split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() > 3 && fields.at(2) == remote && fields.at(3) == u"01"_s)
            return true;
    }
    return false;
}

// The limits are the ones a station notices: a title a second late, a window
// that takes a tenth of a second to answer. A window held by the upload misses
// both by far, as the silent server holds each FTP step for its one-minute
// limit.
TEST(WindowPing, TheWindowAnswersItsWindowManagerAndTitlesGoOutWhileTheFtpServerIsSilent) {
    XvfbServer x;
    ASSERT_TRUE(x.IsRunning()) << x.Error().toStdString();
    FtpServer ftp({.silent = true});
    ASSERT_TRUE(ftp.IsRunning()) << ftp.Error().toStdString();
    RecordingHttpServer http;
    const auto titles = [&] { return http.Requests().size(); };

    // The log watched, each change uploaded and its title sent at once; the
    // refresh tick is far off, so the watcher is what publishes.
    WindowStation station(x.Display());
    WriteAll(station.SettingsPath(),
             StationSettings(station.Log().Path(), u"00:30:00"_s, u"WatchLog=1\r\n"_s)
                 .Ftp(ftp.Port(), u"secret"_s, u"LogFile=playing1_A.log\r\nFTPUpload=1\r\n"_s)
                 .Shoutcast(http.Port(), u"sc-pw"_s, 0)
                 .Ini());
    const auto song = [](int i) { return u"|03:25| Band, Song %1\r\n"_s.arg(i).toUtf8(); };
    station.Log().Write(song(0));
    ASSERT_NO_FATAL_FAILURE(station.Start());

    const qint64 promptMs = 100;
    WindowManagerPing manager(x.Display(), promptMs);
    ASSERT_TRUE(manager.Connected());
    xcb_window_t window = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return (window = manager.WindowOf(station.ProcessId())) != 0; }, 30000))
        << station.Errors().toStdString();
    ASSERT_TRUE(manager.TakesPing(window));
    manager.Start(window);

    // The log that changed before the start is published at once: its
    // upload takes the silent server's connection and waits there.
    // A title that does not come ends the changes, not the test: the pings'
    // tally below tells whether the window was held meanwhile.
    bool published = WaitUntil([&] { return titles() == 1; }, 10000);
    EXPECT_TRUE(published) << station.Errors().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ConnectedTo(ftp.Port()); }, 10000));
    // The start's own work (building the window, its first paint) is not
    // what is measured: the changes begin once the window has settled and
    // answered half a second of pings promptly, and the tally with them.
    if (published) {
        EXPECT_TRUE(WaitUntil([&] { return manager.PromptInARow() >= 10; }, 20000));
        manager.Restart();
    }

    const int changes = 20;
    const qint64 spacingMs = 1500;
    qint64 worstTitleMs = 0;
    for (int i = 1; published && i <= changes; ++i) {
        // A new song every second and a half, as quick as a playout system
        // that skips through songs; the pause is the scenario's pace, not a
        // wait for something to happen.
        const auto written = std::chrono::steady_clock::now();
        const auto due = written + std::chrono::milliseconds(spacingMs);
        station.Log().Write(song(i));
        published = WaitUntil([&] { return titles() == i + 1; }, 5000);
        EXPECT_TRUE(published) << "change " << i << "\n" << station.Errors().toStdString();
        if (!published)
            break;
        const qint64 titleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   http.Requests().at(i).arrived - written)
                                   .count();
        worstTitleMs = std::max(worstTitleMs, titleMs);
        EXPECT_LT(titleMs, 1000) << "change " << i;
        const QByteArray title = "song=Band%20-%20Song%20" + QByteArray::number(i) + " HTTP/1.1";
        EXPECT_TRUE(http.Requests().at(i).raw.contains(title))
            << http.Requests().at(i).raw.toStdString();
        std::this_thread::sleep_until(due);
    }

    const WindowManagerPing::Tally pings = manager.Stop();
    std::cout << "worst title " << worstTitleMs << " ms, worst ping answer " << pings.worstMs
              << " ms (" << pings.answered << " of " << pings.sent << " answered)\n";
    EXPECT_TRUE(pings.error.isEmpty()) << pings.error.toStdString();
    // Twenty changes 1.5 s apart: some 600 pings.
    EXPECT_GE(pings.sent, changes * spacingMs / 50 / 2);
    EXPECT_EQ(pings.answered, pings.sent);
    EXPECT_LT(pings.worstMs, promptMs) << "ping sent " << pings.worstAtMs << " ms in";
    // The upload waited on the silent server all along.
    EXPECT_TRUE(ConnectedTo(ftp.Port()));
    EXPECT_TRUE(station.Running());
}

} // namespace
