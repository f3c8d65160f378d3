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

    DelayedHostNamespace();
    ~DelayedHostNamespace();
    DelayedHostNamespace(const DelayedHostNamespace&) = delete;
    DelayedHostNamespace& operator=(const DelayedHostNamespace&) = delete;

    bool available() const { return m_unavailable.isEmpty(); }
    QString unavailableReason() const { return m_unavailable; }
    QString name() const { return m_name; }

    // Address of a new host in the test subnet.
    QString addHost(Delay delay);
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

private:
    QString setUp();
    QString claimSlot();
    QString startReader();
    void tearDown();
    void readRequests();
    // Records an echo request; true with the reply and its delay when the destination answers.
    bool answer(const uint8_t* packet, size_t size, std::vector<uint8_t>& reply,
                std::chrono::milliseconds& delay);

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
    std::map<uint32_t, Delay> m_hosts; // by address in host byte order
    int m_nextHost = 1;
    std::optional<Request> m_lastRequest;
    std::map<uint32_t, int> m_requestCounts;
};

} // namespace pxn::test
