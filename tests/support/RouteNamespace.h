#pragma once

#include "platform/IpHelper.h"

#include <QString>
#include <functional>
#include <memory>

namespace pxn::test {

// A network namespace of the test's own with one veth pair: "pxr0" holds
// 10.215.0.1/24 and a default route through the gateway 10.215.0.254, which
// has a permanent neighbour entry with the MAC of the peer "pxr1". Needs
// root and `ip netns`; without them available() is false and says why.
class RouteNamespace
{
public:
    static inline const QString kAddress = QStringLiteral("10.215.0.1");
    static inline const QString kGateway = QStringLiteral("10.215.0.254");
    static inline const QString kLink = QStringLiteral("pxr0");

    RouteNamespace();
    ~RouteNamespace();
    RouteNamespace(const RouteNamespace&) = delete;
    RouteNamespace& operator=(const RouteNamespace&) = delete;

    bool available() const { return m_unavailable.isEmpty(); }
    QString unavailableReason() const { return m_unavailable; }
    QString name() const { return m_name; }
    int linkIndex() const { return m_linkIndex; }

    // Runs `ip -n NAME` with the words; empty on success, else the error.
    QString ip(const QStringList& words) const;
    // `ip -n NAME` output, for checks in the namespace's own words.
    QString ipOutput(const QStringList& words) const;
    // Runs fn on a thread inside the namespace and waits for it.
    bool runInside(const std::function<void()>& fn) const;
    // The real netlink backend with every call made inside the namespace.
    std::unique_ptr<IpHelper> ipHelper() const;

private:
    QString setUp();

    QString m_name;
    QString m_unavailable;
    int m_fd = -1;
    int m_linkIndex = 0;
};

} // namespace pxn::test
