#pragma once

#include "platform/SystemServices.h"
#include "shell/ClientState.h"
#include "shell/Language.h"

#include <functional>

namespace pxn {

class BrowserData;
class CharMapper;
class Clock;
class DesktopNotifier;
class AdapterDns;
class DnsOperations;
class HotKey;
class HttpClient;
class IcmpEcho;
class IpHelper;
class MessageBoxes;
class PortProbe;
class Ras;
class Registry;
class SecretProtector;
class SystemServices;
class TrafficGuard;
class UrlOpener;
class UserIdentity;
struct ServiceSettings;

// The services the windows use, built once by the composition root (main)
// or by a test with fakes and simulators.
struct AppContext
{
    ClientState& state;
    const ServiceSettings& settings;
    Registry& registry;
    const HttpClient& http;
    const CharMapper& mapper;
    MessageBoxes& messageBoxes;
    UrlOpener& urlOpener;
    SecretProtector& secrets;
    Clock& clock;
    Ras& ras;
    IcmpEcho& icmp;
    const UserIdentity& userIdentity;
    SystemServices& systemServices;

    // Ends the process with the given exit code once control returns to the
    // event loop; tests record the call instead.
    std::function<void(int)> exitProcess;

    // Whether the desktop shows tray icons; empty: ask the desktop. Tests
    // choose the answer.
    std::function<bool()> systemTrayAvailable = {};

    // Where balloons go when the desktop has no tray; none: they are dropped.
    DesktopNotifier* desktopNotifier = nullptr;
    // The global hot key and the browsers' stored data; none: the line
    // changes register no key and clear nothing.
    HotKey* hotKey = nullptr;
    BrowserData* browserData = nullptr;
    // The adapters' DNS settings the settings dialog applies; none: the
    // choice is kept without effect.
    DnsOperations* dns = nullptr;
    // Routes and adapters, and the adapters' DNS servers, for the split
    // routes; none: routes and DNS are left alone.
    IpHelper* ipHelper = nullptr;
    AdapterDns* adapterDns = nullptr;
    // The file that records the routes this client added, so that a start
    // after a crash removes them; empty: no record.
    QString routeRecordPath = {};
    // Times a TCP connection to a line whose echo failed; none: no probe.
    PortProbe* portProbe = nullptr;
    // Keeps traffic in the tunnel (kill switch, IPv6); none: this dialer has
    // no guard and the settings say so.
    TrafficGuard* trafficGuard = nullptr;

    // What the L2TP preparation ends and starts again on this platform.
    L2tpServiceSettings l2tpServices = {};
    // Whether an L2TP dial can be made here at all, with the reason when not;
    // empty: it can.
    std::function<bool(QString* why)> l2tpDialPossible = {};

    // Caption of message boxes and the windows; follows the language.
    QString applicationTitle = QStringLiteral("远帆IP代理 6.7");

    // Renders message pairs in the client's current language.
    Texts texts() const { return Texts(state.LanguageId, mapper); }
};

} // namespace pxn
