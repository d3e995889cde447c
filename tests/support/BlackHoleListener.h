#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 that never answers a connection attempt, as a host
// behind a firewall that drops packets: its listener's queue is full and
// never taken from, so the system drops every new SYN and the client waits
// until it gives up.
class BlackHoleListener {
public:
    BlackHoleListener();
    ~BlackHoleListener();
    BlackHoleListener(const BlackHoleListener &) = delete;
    BlackHoleListener &operator=(const BlackHoleListener &) = delete;

    // 0 when the port could not be set up.
    quint16 Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1; // the one connection that fills the queue
    quint16 m_port = 0;
};
