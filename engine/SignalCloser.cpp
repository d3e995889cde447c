#include "SignalCloser.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

extern "C" void OnTerminationSignal(int signal) {
    const char byte = static_cast<char>(signal);
    // Only async-signal-safe calls here; a full pipe just means a signal is pending.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

void InstallHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void RestoreDefault(int signal) {
    struct sigaction action {};
    // A late request to read the settings again must not kill a copy that is ending.
    action.sa_handler = signal == SIGUSR1 ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

SignalCloser::SignalCloser(std::function<void()> close, std::function<void()> reload, HangUp hangUp,
                           QObject *parent)
    : QObject(parent)
    , m_close(std::move(close))
    , m_reload(std::move(reload))
    , m_hangUp(hangUp) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) == 0) {
        ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SignalCloser::OnSignalByte);
        for (const int signal : HandledSignals)
            InstallHandler(signal);
    }
}

SignalCloser::~SignalCloser() {
    if (g_pipe[0] < 0)
        return;
    for (const int signal : HandledSignals)
        RestoreDefault(signal);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalCloser::OnSignalByte() {
    char buffer[16];
    bool close = false;
    bool reload = false;
    ssize_t got = 0;
    while ((got = ::read(g_pipe[1], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const bool hangUpReloads = m_reload && m_hangUp == HangUp::Reloads;
            if (buffer[i] == SIGUSR1 || (buffer[i] == SIGHUP && hangUpReloads))
                reload = reload || bool(m_reload);
            else
                close = true;
        }
    }
    // A close that came with a reload wins: the re-read would be saved and
    // thrown away at once.
    if (close) {
        if (m_close)
            m_close();
    } else if (reload) {
        m_reload();
    }
}
