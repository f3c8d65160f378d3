#pragma once

#include "net/SplitRoutes.h"
#include "shell/DnsOperations.h"

namespace pxn {

struct AppContext;

// The DNS servers of the local adapter (the one whose first gateway is the
// gateway of the route list's first entry) and of the VPN adapter (the one
// whose first address holds the connection's client address). Nothing
// happens while the route list's first entry is empty. Runs on the
// user-interface thread.
class AdapterDnsSettings final : public DnsOperations
{
public:
    AdapterDnsSettings(AppContext& context, const Tmyrouters& routerlist);

    // Remembers the local adapter's servers and where they came from.
    void getlocaldns();
    // Sets the servers ("aa": back to DHCP); a failed write raises
    // std::runtime_error with the system's reason.
    void setlocaldns(const QString& dnsipgroup) override;
    void setvpndns(const QString& dnsipgroup) override;

    // The adapter names the two searches find; empty without a match.
    QString localAdapter() const;
    QString vpnAdapter() const;

private:
    bool firstCheckFails() const;
    void write(const QString& adapter, const QString& dnsipgroup);

    AppContext& m_context;
    const Tmyrouters& m_routerlist;
};

} // namespace pxn
