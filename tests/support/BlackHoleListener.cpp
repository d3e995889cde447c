/*
 * Opens a loopback listener on a port the system picks, with a backlog of zero, then connects one
 * socket of its own to it and never accepts it. The queue stays full with that connection, so
 * later connection attempts get no answer. Port() stays 0 if any step fails, and the destructor
 * closes whichever descriptors were opened.
 */
#include "BlackHoleListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BlackHoleListener::BlackHoleListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left 0 so bind picks a free port; getsockname then writes that port back into
    // address, where connect and m_port use it.
    socklen_t size = sizeof address;
    // A queue of one, filled by our own connection and never accepted.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_filler < 0 ||
        ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return;
    // Set only after every step has succeeded, so a nonzero port always has its queue filled.
    m_port = ntohs(address.sin_port);
}

BlackHoleListener::~BlackHoleListener() {
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}
