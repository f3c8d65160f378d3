#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pxn::test {

// A network namespace of the test's own with echo hosts of known delay. A veth pair joins it to
// the root namespace; inside, a test subnet is routed into a TUN device whose reader answers each
// echo request after the delay chosen for its destination, or never. The namespace forwards
// requests from the root namespace into the subnet, so they arrive with their TTL lowered by one.
// A host may also play a server on the PPTP port (TCP 1723): it completes the handshake after its
// delay and resets the connection when the client closes it.
// Needs root, /dev/net/tun and `ip netns`; without them available() is false and says why.
class DelayedHostNamespace
{
public:
    using Delay = std::optional<std::chrono::milliseconds>; // nullopt: never answers
    static constexpr int kReplyTtl = 64;

    struct Request
    {
        QString source;
        QString destination;
        int ttl = -1;
        int dataSize = -1;
    };

    static constexpr uint16_t kVpnPort = 1723;

    struct Host
    {
        Delay echo = std::nullopt;       // nullopt: drops every echo request
        bool dropEveryOtherEcho = false; // answers the first, third, ... request only
        Delay vpnPort = std::nullopt;    // nullopt: drops connection attempts to TCP 1723
        bool refuseVpnPort = false;     // resets them at once instead
    };

    DelayedHostNamespace();
    ~DelayedHostNamespace();
    DelayedHostNamespace(const DelayedHostNamespace&) = delete;
    DelayedHostNamespace& operator=(const DelayedHostNamespace&) = delete;

    bool available() const { return m_unavailable.isEmpty(); }
    QString unavailableReason() const { return m_unavailable; }
    QString name() const { return m_name; }

    // Address of a new host in the test subnet.
    QString addHost(Delay delay) { return addHost(Host{.echo = delay}); }
    QString addHost(const Host& host);
    // The root-namespace end of the veth pair: the source of requests sent from there.
    QString outsideAddress() const;

    // Moves the calling thread into the namespace for the rest of its life.
    bool enter(QString* error = nullptr) const;
    // Runs fn on a thread of its own inside the namespace and waits for it; false with *error
    // when the thread could not enter (fn did not run).
    bool runInside(const std::function<void()>& fn, QString* error = nullptr) const;
    // Sets net.ipv4.ping_group_range inside the namespace to every group, or to none.
    bool allowDatagramSockets(bool allowed, QString* error = nullptr) const;

    // What the TUN reader saw.
    std::optional<Request> lastRequest() const;
    int requestCount(const QString& destination) const;
    // Connection attempts (SYN) to TCP 1723 of the host, and the data bytes any TCP segment to it
    // carried.
    int vpnPortAttempts(const QString& destination) const;
    int tcpDataBytes(const QString& destination) const;

private:
    QString setUp();
    QString claimSlot();
    QString startReader();
    void tearDown();
    void readRequests();
    int countFor(const std::map<uint32_t, int>& counts, const QString& destination) const;
    // Records an echo request; true with the reply and its delay when the destination answers.
    bool answer(const uint8_t* packet, size_t size, std::vector<uint8_t>& reply,
                std::chrono::milliseconds& delay);
    bool answerEcho(const uint8_t* packet, size_t headerSize, size_t totalSize,
                    std::vector<uint8_t>& reply, std::chrono::milliseconds& delay);
    bool answerTcp(const uint8_t* packet, size_t headerSize, size_t totalSize,
                   std::vector<uint8_t>& reply, std::chrono::milliseconds& delay);

    int m_index = 0;
    QString m_name;
    QString m_unavailable;
    int m_slot = -1;
    bool m_namespaceAdded = false;
    int m_namespaceFd = -1;
    int m_tunFd = -1;
    int m_wakeFd = -1;
    std::thread m_reader;

    mutable std::mutex m_mutex;
    std::map<uint32_t, Host> m_hosts; // by address in host byte order
    int m_nextHost = 1;
    std::optional<Request> m_lastRequest;
    std::map<uint32_t, int> m_requestCounts;
    std::map<uint32_t, int> m_vpnPortAttempts;
    std::map<uint32_t, int> m_tcpDataBytes;
};

} // namespace pxn::test
