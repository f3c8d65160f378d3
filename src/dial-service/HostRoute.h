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

    QString text() const;
    // The route the kernel would take to destination now; none, with the reason,
    // when it has none. A directly reachable host has a gateway of 0.0.0.0.
    static std::optional<HostRoute> lookup(in_addr destination, QString* why);
    // Adds the route as a /32; false with the reason, and *existed set, when it is there.
    bool add(bool* existed, QString* why) const;
    // Deletes the /32; a route that is gone already counts as deleted.
    bool remove(QString* why) const;
};

} // namespace pxn::dial
