#pragma once

#include "vpn/ConnectionPhase.h"

#include <QMap>
#include <QObject>
#include <QStringList>

namespace pxn {

struct AppContext;
struct MainControls;

// The client's side of the traffic guard: before every dial it hands the
// user's settings to the guard, with the back-end nodes and the latency
// probes that must stay reachable; the disconnect (not a line change's) turns
// the kill switch off, which lifts the block. Drops, redials and line changes
// send nothing that would lift it. The guard's word shows in guardlabel and in
// the tray icon's tooltip; a refused kill switch is told once, in a message box.
class TrafficGuardControl final : public QObject
{
    Q_OBJECT
public:
    TrafficGuardControl(AppContext& context, MainControls& window);

    // Connected to the connect command's aboutToDial.
    void beforeDial();
    // Connected to the disconnect command's disconnectFinished.
    void afterDisconnect(bool lineChange);
    // The status line's guard note and the tray's tooltip, from the state now.
    void showState();

private:
    QStringList allowedNow();

    AppContext& m_context;
    MainControls& m_window;
    // names resolved before the first block: under it, only the link's DNS answers
    QMap<QString, QStringList> m_resolved;
    QString m_toldRefusal;
};

} // namespace pxn
