#pragma once

#include "platform/TrafficGuard.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace pxn {

struct ClientState;
struct ServiceSettings;
class Texts;

// The addresses of a host name; empty when it has none or does not resolve.
using HostResolver = std::function<QStringList(const QString& name)>;

// What stays open to the dialling user while traffic is blocked: the back-end
// nodes (login, dial account, heartbeat) first, then the catalogue lines'
// servers (the latency probes), as IPv4 addresses in their usual form, each
// once, at most limit of them. Names are resolved with resolve; IPv6 and
// unresolvable ones are left out.
QStringList trafficGuardAllowed(const ClientState& state, const ServiceSettings& settings,
                                const HostResolver& resolve, qsizetype limit = 1024);

// The user's settings as the guard takes them.
TrafficGuardSettings trafficGuardSettings(const ClientState& state, const QStringList& allowed);

// The status line's and the tray's word on the guard: why traffic is blocked,
// or why the guard the user asked for is not there; empty when there is nothing to say.
QString trafficGuardNote(const ClientState& state, const Texts& texts);
// The tray icon's tooltip: the title, and the guard's note beneath it.
QString trayToolTip(const QString& title, const ClientState& state, const Texts& texts);

} // namespace pxn
