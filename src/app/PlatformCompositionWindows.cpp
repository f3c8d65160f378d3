// The Windows backends: the registry itself, DPAPI, the system's Traditional
// mapping, the IP Helper for ICMP, routes and the default route's changes,
// the adapters' DNS in the registry, RegisterHotKey, WinINet, the service
// control manager, power broadcasts. Balloons go to the tray, which Windows
// always has, so there is no separate notifier.
#include "CommandLine.h"
#include "app/PlatformComposition.h"
#include "app/SingleInstance.h"
#include "platform/Ras.h"
#include "platform/RegistryAdapterDns.h"
#include "platform/windows/DpapiSecretProtector.h"
#include "platform/windows/WinCharMapper.h"
#include "platform/windows/WinElevation.h"
#include "platform/windows/WinHotKey.h"
#include "platform/windows/WinIcmpEcho.h"
#include "platform/windows/WinInetBrowserData.h"
#include "platform/windows/WinIpHelper.h"
#include "platform/windows/WinPortProbe.h"
#include "platform/windows/WinRas.h"
#include "platform/windows/WinRegistry.h"
#include "platform/windows/WinRouteWatch.h"
#include "platform/windows/WinSleepWatch.h"
#include "platform/windows/WinSystemServices.h"
#include "platform/windows/WinUserIdentity.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <windows.h>

namespace pxn {

namespace {

// The records of route and DNS changes, for the next run after a crash.
QString stateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/pxnclient");
}

// A stream the system gave the program: a console's, a pipe's or a file's.
bool hasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The system services with their own way to the administrator's helper
// (pxn-elevated.exe beside the program), which does the L2TP restart for a
// client that runs as the user; the windows keep answering while it runs.
class ElevatingSystemServices final : public WinSystemServices
{
public:
    explicit ElevatingSystemServices(std::unique_ptr<WinElevation> elevation)
        : WinSystemServices(elevation.get()), m_elevation(std::move(elevation))
    {
    }

private:
    std::unique_ptr<WinElevation> m_elevation;
};

} // namespace

struct PlatformComposition::Parts
{
    // the machine values the user may not write (the L2TP mark, the line
    // selection's key) go through the administrator's helper
    WinElevation elevation{std::make_unique<ShellElevationLauncher>()};
    WinRegistry registry;
    WinCharMapper mapper;
    DpapiSecretProtector secrets;
    WinIcmpEcho icmp;
    WinUserIdentity identity;
    std::unique_ptr<Ras> ras;
    WinPortProbe portProbe;
    std::optional<WinHotKey> hotKey;
    WinInetBrowserData browserData;
    WinIpHelper ipHelper;
    std::optional<RegistryAdapterDns> adapterDns;
    std::optional<WinRouteWatch> routeWatch;
    std::optional<WinSleepWatch> sleepWatch;
};

QStringList PlatformComposition::dialers()
{
#if PXN_WIN_RAS
    return {QStringLiteral("ras"), QStringLiteral("sim")};
#else
    return {QStringLiteral("sim")};
#endif
}

QString PlatformComposition::optionsHelp()
{
    return QStringLiteral(
        "  --service-config FILE  settings shared with the back end (nodes, salts,\n"
        "                         decoder segments, markers, code page); default:\n"
        "                         data\\service.ini beside the program\n"
#if PXN_WIN_RAS
        "  --dialer NAME          the dial-up backend: \"ras\" (the default), Windows'\n"
        "                         own dial-up connections; or \"sim\", a simulated\n"
        "                         dialer that plays a script\n"
#else
        "  --dialer NAME          the dial-up backend: \"sim\", a simulated dialer that\n"
        "                         plays a script\n"
#endif
        "  --dialer-script FILE   the simulated dialer's script (JSON: outcome, delay,\n"
        "                         drop time and traffic per line); default:\n"
        "                         data\\sim-dialer.json beside the program\n"
        "  The settings are kept in the registry: HKEY_CURRENT_USER\\Software\\pxnvpnclient\n"
        "  and \\dezaduv, HKEY_LOCAL_MACHINE\\SOFTWARE\\pxnvpnclient.\n");
}

QString PlatformComposition::refusedOptions(const CommandLine& options)
{
    if (!options.hiveDir.isEmpty())
        return QStringLiteral("--hive-dir: on Windows the settings are kept in the registry");
    if (!options.dialerSocket.isEmpty())
        return QStringLiteral("--dialer-socket: on Windows the program dials itself");
    return {};
}

void PlatformComposition::attachConsole()
{
    // A GUI program has no console; started from one, its answers go there.
    // Streams the starter redirected stay as they are.
    if (!hasStream(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
}

void PlatformComposition::protectProcess()
{
    // The process's memory is open to the user's other processes on Windows
    // whatever it does; what it can refuse is a DLL planted in the folder it
    // was started from.
    SetDllDirectoryW(L"");
}

std::unique_ptr<SystemServices> PlatformComposition::createSystemServices()
{
    return std::make_unique<ElevatingSystemServices>(std::make_unique<WinElevation>(
        std::make_unique<ShellElevationLauncher>([] { QCoreApplication::processEvents(); })));
}

QString PlatformComposition::instanceSettings(const CommandLine&)
{
    return QLatin1String(SingleInstance::kRegistryPrefix) +
           QStringLiteral("HKEY_CURRENT_USER\\Software\\pxnvpnclient");
}

PlatformComposition::PlatformComposition(const CommandLine& options)
    : m_options(options), m(std::make_unique<Parts>())
{
    m->registry.setElevation(&m->elevation);
}

PlatformComposition::~PlatformComposition() = default;

Registry& PlatformComposition::registry()
{
    return m->registry;
}

const CharMapper& PlatformComposition::mapper()
{
    return m->mapper;
}

SecretProtector& PlatformComposition::secrets()
{
    return m->secrets;
}

IcmpEcho& PlatformComposition::icmp()
{
    return m->icmp;
}

const UserIdentity& PlatformComposition::identity()
{
    return m->identity;
}

Ras* PlatformComposition::createDialer(const std::function<void(const QString&)>&)
{
    // the system's dial-up service (rasapi32), with the phonebooks' usual places;
    // "ras" is the one dialer besides the simulated one
    m->ras = std::make_unique<WinRas>();
    return m->ras.get();
}

void PlatformComposition::completeContext(AppContext& context)
{
    context.portProbe = &m->portProbe;
    context.l2tpServices = windowsL2tpServiceSettings();
    context.hotKey = &m->hotKey.emplace();
    context.browserData = &m->browserData;
    context.ipHelper = &m->ipHelper;
    context.adapterDns = &m->adapterDns.emplace(context.registry);
    const QString changes = stateFolder();
    QDir().mkpath(changes);
    context.routeRecordPath = changes + QStringLiteral("/added-routes");
    m->routeWatch.emplace();
    m->sleepWatch.emplace();
}

NetworkWatch& PlatformComposition::networkWatch()
{
    return *m->routeWatch;
}

SleepWatch& PlatformComposition::sleepWatch()
{
    return *m->sleepWatch;
}

} // namespace pxn
