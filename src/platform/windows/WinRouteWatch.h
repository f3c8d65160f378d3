#pragma once

#include "platform/IpHelper.h"
#include "platform/NetworkWatch.h"

#include <QTimer>
#include <memory>

namespace pxn {


// Follows the IPv4 default route through the IP Helper: the route with the
// lowest metric whose adapter is up, never one on a PPP adapter (the VPN's
// own links). The system's route-change notice (NotifyRouteChange2) makes it
// read the table at once; a slow poll catches what a system without the
// notice (Wine) does not tell.
class WinRouteWatch final : public NetworkWatch
{
    Q_OBJECT
public:
    // helper: where the tables are read; the system's IP Helper when none.
    explicit WinRouteWatch(std::unique_ptr<IpHelper> helper = {}, QObject* parent = nullptr);
    ~WinRouteWatch() override;

    DefaultRoute current() const override { return m_current; }
    // Reads the table again soon, as a notice from the system does.
    void recheck();

    // A default route that vanishes and returns within this time (a roam, a
    // route being replaced) is no change.
    static constexpr int kGoneGraceMs = 300;
    // Notices arrive in bursts; the table is read once they settle.
    static constexpr int kSettleMs = 50;
    static constexpr int kPollMs = 5000;

private:
    void evaluate(bool graceOver);
    std::optional<DefaultRoute> readDefaultRoute();

    std::unique_ptr<IpHelper> m_helper;
    QTimer m_settle;
    QTimer m_goneGrace;
    QTimer m_poll;
    DefaultRoute m_current;
    void* m_notice = nullptr;
};

} // namespace pxn
