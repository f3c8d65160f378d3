#pragma once

#include <QString>
#include <QStringList>

namespace pxn {

// The DNS servers of one adapter, as the system keeps them apart.
struct AdapterDnsServers
{
    QStringList manual; // set on purpose (by hand or by this client)
    QStringList dhcp;   // what the adapter gets from its lease or network manager
};

// Reads and sets the DNS servers of an adapter, named by the identifier that
// IpHelper::adapters() gives. Calls are synchronous, from any thread; a
// failure returns false with the reason in *why, naming a missing right
// ("needs CAP_NET_ADMIN", "needs write access to /etc/resolv.conf"). Every
// change is recorded by the backend before it is made, so that
// restoreLeftovers() of a later run can put back what a crashed run changed.
class AdapterDns
{
public:
    virtual ~AdapterDns() = default;

    virtual bool read(const QString& adapter, AdapterDnsServers* servers, QString* why) = 0;
    // Sets the servers by hand; an empty list drops them, so the adapter
    // goes back to the servers it gets from DHCP, exactly as before the
    // first change.
    virtual bool setServers(const QString& adapter, const QStringList& servers, QString* why) = 0;
    // Undoes every change still recorded (from this run or a crashed one);
    // true when nothing is left.
    virtual bool restoreLeftovers(QString* why) = 0;
    // Makes the adapter, whose servers were just set, the one that answers every
    // lookup of the machine (a VPN link), until its servers are dropped. Where the
    // backend keeps one list for all adapters, that is so already.
    virtual bool takeAllLookups(const QString& /*adapter*/, QString* /*why*/) { return true; }
};

} // namespace pxn
