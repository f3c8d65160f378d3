// The Linux backends: SQLite hives, OpenCC, the keyring, the dial service (or
// pppd), rtnetlink, systemd-resolved or the resolver file, logind, X11 or the
// desktop portal's hot keys, freedesktop notifications.
#include "CommandLine.h"
#include "app/PlatformComposition.h"
#include "platform/linux/FolderAccess.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/KeyringSecretProtector.h"
#include "platform/linux/LinuxBrowserData.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxPortProbe.h"
#include "platform/linux/LinuxSystemServices.h"
#include "platform/linux/LinuxUserIdentity.h"
#include "platform/linux/LogindSleepWatch.h"
#include "platform/linux/NetlinkIpHelper.h"
#include "platform/linux/NetlinkRouteWatcher.h"
#include "platform/linux/OpenccCharMapper.h"
#include "platform/linux/PortalHotKey.h"
#include "platform/linux/PppRas.h"
#include "platform/linux/ResolvConfDns.h"
#include "platform/linux/ResolvedDns.h"
#include "platform/linux/ServiceNet.h"
#include "platform/linux/ServiceRas.h"
#include "platform/linux/ServiceTrafficGuard.h"
#include "platform/linux/SqliteRegistry.h"
#include "platform/linux/X11HotKey.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"

#include <QDir>
#include <cstdio>
#include <optional>
#include <sys/prctl.h>

namespace pxn {

namespace {

void warn(const QString& text)
{
    std::fputs((QStringLiteral("pxnclient: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
}

SqliteRegistry::Paths hivePaths(const CommandLine& options)
{
    return options.hiveDir.isEmpty()
               ? SqliteRegistry::defaultPaths()
               : SqliteRegistry::choosePaths(options.hiveDir,
                                             options.hiveDir + QStringLiteral("/pxnclient"));
}

// Where the records of changes to routes and DNS servers live: beside the
// hives when those were moved, else the user's state folder.
QString stateFolder(const QString& hiveDir)
{
    if (!hiveDir.isEmpty())
        return hiveDir;
    return userStateFolder() + QStringLiteral("/pxnclient");
}

// The dial service's client, or nullptr once the user was told why there is none.
std::unique_ptr<ServiceRas> connectDialService(const QString& socketPath,
                                               const std::function<void(const QString&)>& tellUser)
{
    DialServiceInfo info;
    QString why;
    std::unique_ptr<ServiceRas> ras = ServiceRas::connect(
        socketPath.isEmpty() ? QString::fromLatin1(ServiceRas::kDefaultSocket) : socketPath, &info,
        &why);
    if (!ras) {
        tellUser(QStringLiteral("拨号服务未运行。\n"
                                "The PXN dial service is not installed or not running (%1).\n"
                                "It dials for you with root rights. Start it with\n"
                                "  sudo systemctl enable --now pxn-dial-service.socket\n"
                                "or, without systemd, as root: pxn-dial-service --foreground\n"
                                "To try the client without dialling: pxnclient --dialer sim")
                     .arg(why));
        return nullptr;
    }
    if (!info.allowed) {
        tellUser(QStringLiteral("拨号服务拒绝了此用户。\n"
                                "The PXN dial service dials only for root and the members of "
                                "the group \"%1\". Join it with\n"
                                "  sudo adduser $USER %1\n"
                                "and log in again.")
                     .arg(info.group));
        return nullptr;
    }
    return ras;
}

} // namespace

struct PlatformComposition::Parts
{
    explicit Parts(const CommandLine& options)
        : registry(hivePaths(options)),
          // the desktop keyring keeps the key where one runs, else a user-only file
          secrets(std::make_unique<KeyFileSecretProtector>(
              options.hiveDir.isEmpty() ? KeyFileSecretProtector::defaultKeyPath()
                                        : options.hiveDir + QStringLiteral("/secret.key")))
    {
    }

    SqliteRegistry registry;
    OpenccCharMapper mapper;
    KeyringSecretProtector secrets;
    LinuxIcmpEcho icmp;
    LinuxUserIdentity identity;
    std::unique_ptr<Ras> ras;
    ServiceRas* serviceRas = nullptr;
    PppRas* pppRas = nullptr;
    LinuxPortProbe portProbe;
    std::unique_ptr<HotKey> hotKey;
    LinuxBrowserData browserData;
    std::optional<FreedesktopNotifier> notifier;
    NetlinkIpHelper ipHelper;
    std::optional<ResolvConfDns> resolverFileDns;
    std::optional<ResolvedDns> resolvedDns;
    // with the dial service, routes and DNS servers change through it too
    std::optional<ServiceIpHelper> serviceIpHelper;
    std::optional<ServiceAdapterDns> serviceDns;
    // the kill switch and the IPv6 guard: the dial service's nftables table;
    // pppd run directly has no guard
    std::optional<ServiceTrafficGuard> serviceGuard;
    std::optional<NetlinkRouteWatcher> routeWatcher;
    std::optional<LogindSleepWatch> sleepWatch;
};

QStringList PlatformComposition::dialers()
{
    return {QStringLiteral("service"), QStringLiteral("sim"), QStringLiteral("ppp")};
}

QString PlatformComposition::optionsHelp()
{
    return QStringLiteral(
        "  --service-config FILE  settings shared with the back end (nodes, salts,\n"
        "                         decoder segments, markers, code page); default:\n"
        "                         data/service.ini beside the program, else\n"
        "                         " PXN_SYSCONF_DIR "/pxnclient/service.ini\n"
        "  --hive-dir DIR         keep both settings hives in DIR instead of the\n"
        "                         user's config folder and /var/lib/pxnclient\n"
        "  --dialer NAME          the dial-up backend: \"service\" (the default), the\n"
        "                         dial service pxn-dial-service, which dials for\n"
        "                         members of its group; \"sim\", a simulated dialer\n"
        "                         that plays a script; or \"ppp\", pppd with pptp run\n"
        "                         by this program, which then needs root rights\n"
        "                         (entries as peer files under the config folder's\n"
        "                         pxnclient/peers; L2TP is not supported)\n"
        "  --dialer-socket PATH   the dial service's socket (default\n"
        "                         /run/pxn-dial-service.sock)\n"
        "  --dialer-script FILE   the simulated dialer's script (JSON: outcome, delay,\n"
        "                         drop time and traffic per line); default:\n"
        "                         data/sim-dialer.json beside the program, else\n"
        "                         " PXN_DATA_DIR "/sim-dialer.json\n");
}

QString PlatformComposition::refusedOptions(const CommandLine&)
{
    return {};
}

void PlatformComposition::attachConsole()
{
    // a program's streams are those it was started with
}

void PlatformComposition::protectProcess()
{
    // the dial credentials in this process's memory stay out of core files and debuggers
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::unique_ptr<SystemServices> PlatformComposition::createSystemServices()
{
    return std::make_unique<LinuxSystemServices>();
}

QString PlatformComposition::instanceSettings(const CommandLine& options)
{
    return hivePaths(options).currentUser;
}

PlatformComposition::PlatformComposition(const CommandLine& options)
    : m_options(options), m(std::make_unique<Parts>(options))
{
    if (!m->mapper.isLoaded())
        warn(m->mapper.error() + QStringLiteral(" (Traditional Chinese shows Simplified text)"));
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

Ras* PlatformComposition::createDialer(const std::function<void(const QString&)>& tellUser)
{
    if (m_options.dialer == QLatin1String("service")) {
        std::unique_ptr<ServiceRas> service = connectDialService(m_options.dialerSocket, tellUser);
        if (!service)
            return nullptr;
        m->serviceRas = service.get();
        m->ras = std::move(service);
    } else if (m_options.dialer == QLatin1String("ppp")) {
        // the peer files sit beside the hives when those were moved
        auto ppp = std::make_unique<PppRas>(
            m_options.hiveDir.isEmpty()
                ? PppRasConfig::defaults()
                : PppRasConfig::forFolders(m_options.hiveDir,
                                           m_options.hiveDir + QStringLiteral("/pxnclient")));
        m->pppRas = ppp.get();
        m->ras = std::move(ppp);
    }
    return m->ras.get();
}

void PlatformComposition::completeContext(AppContext& context)
{
    context.portProbe = &m->portProbe;
    context.l2tpServices = linuxL2tpServiceSettings();
    ServiceRas* serviceRas = m->serviceRas;
    PppRas* pppRas = m->pppRas;
    if (serviceRas || pppRas) {
        context.l2tpDialPossible = [serviceRas, pppRas](QString* why) {
            return serviceRas ? serviceRas->l2tpPossible(why) : pppRas->l2tpAvailable(why);
        };
    }
    // X11 key grabs; where there are none (Wayland), the desktop's
    // global-shortcuts portal if it has one; else the reason there are none
    // (the desktop keeps portal keys under the name of the installed .desktop file)
    m->hotKey =
        preferPortalHotKey(createDesktopHotKey(), QStringLiteral("example.pxnvpn.pxnclient"));
    context.hotKey = m->hotKey.get();
    context.browserData = &m->browserData;
    context.desktopNotifier = &m->notifier.emplace(QStringLiteral("pxnclient"));
    const QString changes = stateFolder(m_options.hiveDir);
    QDir().mkpath(changes);
    m->resolverFileDns.emplace(ResolvConfDns::defaultResolverPath(),
                               changes + QStringLiteral("/resolv.conf.saved"));
    m->resolvedDns.emplace(changes + QStringLiteral("/resolved-links.saved"));
    context.ipHelper = &m->ipHelper;
    if (serviceRas)
        context.trafficGuard = &m->serviceGuard.emplace(*serviceRas);
    if (serviceRas) {
        context.ipHelper = &m->serviceIpHelper.emplace(*serviceRas);
        context.adapterDns = &m->serviceDns.emplace(*serviceRas);
    } else if (ResolvedDns::ownsResolverFile(ResolvConfDns::defaultResolverPath())) {
        // where systemd-resolved owns the resolver file, a write to the file
        // would be undone behind the client's back: the servers go to
        // resolved per link
        qCInfo(lcShell)
            << "systemd-resolved manages the resolver: DNS servers are set per link there";
        context.adapterDns = &*m->resolvedDns;
    } else {
        context.adapterDns = &*m->resolverFileDns;
    }
    context.routeRecordPath = changes + QStringLiteral("/added-routes");

    // a lost network is noticed at once
    m->routeWatcher.emplace();
    if (!m->routeWatcher->error().isEmpty())
        qCInfo(lcShell) << "network changes are not followed:" << m->routeWatcher->error();
    m->sleepWatch.emplace();
    if (!m->sleepWatch->logindAvailable())
        qCInfo(lcShell) << "resumes are told by the clocks:" << m->sleepWatch->error();
}

NetworkWatch& PlatformComposition::networkWatch()
{
    return *m->routeWatcher;
}

SleepWatch& PlatformComposition::sleepWatch()
{
    return *m->sleepWatch;
}

} // namespace pxn
