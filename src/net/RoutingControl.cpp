/*
 * Connects the main window's selectors and tool buttons to the split routes and the adapter DNS
 * settings it owns. A selector rebuilds the route list in m_routes, the route buttons apply that
 * list to the system's table or remove it, and m_dns reads the same list to find the local
 * adapter.
 */
#include "net/RoutingControl.h"

#include "net/IpListings.h"
#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/SplitRule.h"

#include <QComboBox>
#include <QEvent>
#include <QPushButton>

namespace pxn {

// m_dns keeps a reference to the route list inside m_routes, so m_routes must stay declared before
// it. The main window becomes the QObject parent.
RoutingControl::RoutingControl(AppContext& context, MainControls& window, Tools tools,
                               QString recordPath)
    : QObject(window.mainWindow), m_context(context), m_window(window),
      m_routes(context, std::move(recordPath)), m_dns(context, m_routes.routerlist)
{
    // what a crashed run left comes back first
    m_routes.removeLeftovers();
    QString why;
    if (m_context.adapterDns && !m_context.adapterDns->restoreLeftovers(&why))
        qCInfo(lcNet) << "DNS servers of a former run not restored:" << why;

    // DNS operations that are already set stay in place; the destructor clears the pointer only
    // when it is this object's own.
    if (!m_context.dns)
        m_context.dns = &m_dns;
    // activated comes from a choice by the user, also of the entry already shown, and not from a
    // change of index in code.
    connect(window.routetype, &QComboBox::activated, this, &RoutingControl::routetypeChange);
    connect(window.com_game, &QComboBox::activated, this, &RoutingControl::com_gameClick);
    window.com_game->installEventFilter(this);
    if (tools.sButton1)
        connect(tools.sButton1, &QPushButton::clicked, this, &RoutingControl::sButton1Click);
    if (tools.sButton2)
        connect(tools.sButton2, &QPushButton::clicked, this, &RoutingControl::sButton2Click);
    if (tools.sButton3)
        connect(tools.sButton3, &QPushButton::clicked, this, &RoutingControl::sButton3Click);
}

RoutingControl::~RoutingControl()
{
    if (m_context.dns == &m_dns)
        m_context.dns = nullptr;
}

StepOutcome RoutingControl::removeRoutes()
{
    return runStep([this] { m_routes.delroutes(); });
}

StepOutcome RoutingControl::readDnsConfiguration()
{
    // getlocaldns() logs a failed read and returns, so runStep sees a normal end in that case.
    return runStep([this] { m_dns.getlocaldns(); });
}

StepOutcome RoutingControl::restoreDns()
{
    QString why;
    if (m_context.adapterDns && !m_context.adapterDns->restoreLeftovers(&why))
        return {false, QStringLiteral("DNS servers not restored: ") + why};
    return {};
}

void RoutingControl::routetypeChange()
{
    // The first entry stands for the single bypass route; the others are looked up by their text.
    if (m_window.routetype->currentIndex() != 0)
        m_routes.loadrouterlist(m_window.routetype->currentText());
    else
        m_routes.setglobalroute();
}

void RoutingControl::com_gameClick()
{
    if (m_window.com_game->currentIndex() >= 0)
        m_routes.loadrouterlist(m_window.com_game->currentText());
}

void RoutingControl::sButton3Click()
{
    if (!m_context.ipHelper)
        return;
    QList<RouteRow> unused;
    QString why;
    // Only the outcome of this read matters: a failure is logged, and the adapters are listed
    // either way.
    if (!m_context.ipHelper->routeTable(&unused, &why))
        qCInfo(lcNet) << "route table not read:" << why;
    QStringList lines;
    ListAdapters(*m_context.ipHelper, m_context.adapterDns, lines);
    // One message for each line of the listing, with its second field: the description from a name
    // line, the type from a detail line.
    for (const QString& line : std::as_const(lines))
        m_context.messageBoxes.show(
            m_window.mainWindow,
            {m_context.applicationTitle, splitSlots<5>(line, kListingSeparator)[2],
             MessageIcon::None, MessageButtons::Ok});
}

// key presses in the game selector are discarded
bool RoutingControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.com_game &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace pxn
