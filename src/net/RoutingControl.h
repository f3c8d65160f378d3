#pragma once

#include "net/AdapterDnsSettings.h"
#include "net/SplitRoutes.h"
#include "shell/StepOutcome.h"

#include <QObject>

class QPushButton;

namespace pxn {

struct AppContext;
struct MainControls;

// The main window's routing piece: the mode selectors that build the route
// list, the hidden route and adapter tools, and the DNS operations of the
// settings dialog, and the route and DNS steps of the window's first show and
// close. It fills the context's DNS operations when the context has none yet.
class RoutingControl final : public QObject
{
    Q_OBJECT
public:
    struct Tools
    {
        QPushButton* sButton1 = nullptr; // route setup
        QPushButton* sButton2 = nullptr; // route removal
        QPushButton* sButton3 = nullptr; // adapters
    };

    RoutingControl(AppContext& context, MainControls& window, Tools tools, QString recordPath);
    ~RoutingControl() override;

    SplitRoutes& routes() { return m_routes; }
    AdapterDnsSettings& dns() { return m_dns; }

    // The window's steps; their failures are reported, never thrown.
    StepOutcome removeRoutes();
    StepOutcome readDnsConfiguration();
    StepOutcome restoreDns();

    void routetypeChange();
    void com_gameClick();
    void sButton1Click() { m_routes.addroutes(); }
    void sButton2Click() { m_routes.delroutes(); }
    void sButton3Click();
    void btn2Click() { m_routes.addroutes(); }
    void btn1Click() { m_routes.delroutes(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppContext& m_context;
    MainControls& m_window;
    SplitRoutes m_routes;
    AdapterDnsSettings m_dns;
};

} // namespace pxn
