#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace pxn::test {

// A TCP endpoint on 127.0.0.1 that never answers, for time-out tests.
class SilentTcpListener
{
public:
    enum class Mode
    {
        // The kernel completes the handshake, so the client connects and sends
        // its request, but no byte ever comes back.
        AcceptsButNeverAnswers,
        // The accept queue is full: new SYNs are dropped and a client's connect
        // stays pending.
        NeverAccepts,
    };

    explicit SilentTcpListener(Mode mode);
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener&) = delete;
    SilentTcpListener& operator=(const SilentTcpListener&) = delete;

    int port() const { return m_port; }
    QString node() const; // "127.0.0.1:port"

    // Whether a plain TCP connect to the port completes within waitMs.
    static bool connectCompletes(int port, int waitMs);
    // A loopback port that nothing listens on (connections are refused).
    static int closedPort();

#ifdef _WIN32
    using Socket = std::uintptr_t; // Winsock's SOCKET
#else
    using Socket = int;
#endif

private:
    Socket m_listenFd = 0;
    int m_port = -1;
    std::vector<Socket> m_queued; // connections that fill the accept queue
};

} // namespace pxn::test
