// Who talks to whom in the main window. Each line joins one part's signal,
// or one of the window's first-show and close steps, to the part that serves
// it; the parts themselves know only what lies below them.
#include "app/Tfrmmain.h"
#include "lines/BatchTestControl.h"
#include "lines/LineListView.h"
#include "lines/LineSelectors.h"
#include "net/RoutingControl.h"
#include "shell/AppContext.h"
#include "shell/StepOutcome.h"
#include "supervision/DialMonitor.h"
#include "supervision/HotKeyRegistration.h"
#include "supervision/StatusDisplay.h"
#include "supervision/Supervision.h"
#include "vpn/ConnectionControl.h"
#include "vpn/Connector.h"
#include "vpn/Disconnector.h"

namespace pxn {

namespace {

// A first-show or close step whose failure the sequence goes on past.
template <typename Step> auto reportingFailure(const char* what, Step step)
{
    return [what, step] {
        const StepOutcome outcome = step();
        if (!outcome.done)
            qCInfo(lcShell) << what << "failed, ignored:" << outcome.why;
    };
}

} // namespace

void Tfrmmain::wireSubsystems()
{
    LineListView* lines = m_lineList;
    LineSelectors* selectors = m_lineSelectors;
    BatchTestControl* batch = m_batchTest;
    RoutingControl* routing = m_routing;
    Connector* connector = &m_connection->connector();
    Disconnector* disconnector = &m_connection->disconnector();
    DialMonitor* monitor = &m_supervision->monitor();
    StatusDisplay* status = &m_supervision->statusDisplay();
    AppContext& context = m_context;

    // first show -> the line selectors and the routing's DNS reading
    connect(this, &Tfrmmain::loadCatalogueIntoSelectors, selectors,
            reportingFailure("the fall-back to the first area", [selectors] {
                return selectors->loadCatalogueOrFirstArea();
            }));
    connect(this, &Tfrmmain::showRememberedArea, selectors,
            reportingFailure("showing the remembered area",
                             [selectors] { return selectors->showRememberedArea(); }));
    connect(this, &Tfrmmain::readDnsConfiguration, routing,
            reportingFailure("reading the DNS configuration",
                             [routing] { return routing->readDnsConfiguration(); }));

    // close sequence -> the hot key, the routing
    connect(this, &Tfrmmain::unregisterHotKey, this,
            [&context] { unregisterLineChangeHotKey(context); });
    connect(this, &Tfrmmain::removeRoutes, routing,
            reportingFailure("removing the split routes",
                             [routing] { return routing->removeRoutes(); }));
    connect(this, &Tfrmmain::restoreDns, routing,
            reportingFailure("restoring the DNS servers",
                             [routing] { return routing->restoreDns(); }));

    lines->attachFavouriteAction(N20);

    // window and line list -> the connection's commands
    connect(lines, &LineListView::connectRequested, this, &Tfrmmain::connectRequested);
    connect(this, &Tfrmmain::connectRequested, connector, &Connector::btn_connClick);
    connect(this, &Tfrmmain::disconnectRequested, connector,
            [disconnector] { disconnector->btn_disconnClick(); });
    connect(this, &Tfrmmain::releaseDialEntry, connector, &Connector::ReleaseDialEntry);

    // connect -> split routes; the connect goes on whatever the set-up did
    connect(connector, &Connector::addroutes, routing, [routing] {
        const StepOutcome outcome = runStep([routing] { routing->routes().addroutes(); });
        if (!outcome.done)
            qCInfo(lcVpn) << "route set-up failed:" << outcome.why;
    });

    // supervision -> the line list and the batch latency test
    connect(status, &StatusDisplay::sortLinesAscending, lines, &LineListView::sortRows);
    connect(status, &StatusDisplay::showpoolcount, batch, &BatchTestControl::showpoolcount);
    connect(monitor, &DialMonitor::stopBatchTest, batch, &BatchTestControl::stop);
}

} // namespace pxn
