#pragma once

#include <QObject>
#include <QString>

namespace pxn {

// The route the machine's traffic leaves by, outside the VPN's own links.
struct DefaultRoute
{
    bool present = false;
    int interfaceIndex = 0;
    QString interfaceName;
    QString gateway; // empty for a route without one (a point-to-point link)

    friend bool operator==(const DefaultRoute&, const DefaultRoute&) = default;
};

enum class NetworkChange
{
    None,  // no route before and after, or the same interface and gateway
    Gone,  // there was a default route and there is none
    Back,  // there was none and there is one
    Moved, // another interface or another gateway
};

// A roam inside the same network keeps the interface and the gateway, and is
// no change; addresses and metrics do not count.
NetworkChange classifyNetworkChange(const DefaultRoute& before, const DefaultRoute& after);

const char* networkChangeName(NetworkChange change);

// Tells when the default route goes, comes back or moves. Signals arrive on
// the thread that created the watcher.
class NetworkWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DefaultRoute current() const = 0;

signals:
    void changed(pxn::NetworkChange change, const pxn::DefaultRoute& now);
};

} // namespace pxn
