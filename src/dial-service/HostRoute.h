#pragma once

#include <QString>
#include <netinet/in.h>
#include <optional>

namespace pxn::dial {

// An IPv4 route to one host through a gateway, on rtnetlink.
struct HostRoute
{
    in_addr destination{};
    in_addr gateway{};
    int interfaceIndex = 0;
    int protocol = 4; // who made it, as the kernel records it (4: a program, "static")

    QString text() const;
    // The route the kernel would take to destination now; none, with the reason,
    // when it has none. A directly reachable host has a gateway of 0.0.0.0.
    // With tableEntry, the entry of the main table that matched, with its protocol.
    static std::optional<HostRoute> lookup(in_addr destination, QString* why,
                                           bool tableEntry = false);
    // Adds the route as a /32; false with the reason, and *existed set, when it is there.
    bool add(bool* existed, QString* why) const;
    // Deletes the /32; a route that is gone already counts as deleted.
    bool remove(QString* why) const;

    // The route an address outside every local network would take: the default
    // route, if there is one.
    static std::optional<HostRoute> currentDefault();
    // Puts a default route through this route's gateway and interface back.
    bool restoreAsDefault(QString* why) const;

private:
    bool addPrefix(unsigned char prefixLength, QString* why) const;
    mutable int m_lastError = 0;
};

} // namespace pxn::dial
