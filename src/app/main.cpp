// The composition root: builds the services and hands them to the windows.
#include "CommandLine.h"

#include "app/ControlCommand.h"
#include "app/MainWindowControl.h"
#include "app/NetworkReconnect.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "platform/desktop/DesktopUrlOpener.h"
#include "platform/linux/FolderAccess.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/KeyringSecretProtector.h"
#include "platform/linux/LinuxBrowserData.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/NetlinkIpHelper.h"
#include "platform/linux/NetlinkRouteWatcher.h"
#include "platform/linux/ResolvConfDns.h"
#include "platform/linux/ResolvedDns.h"
#include "platform/linux/LinuxPortProbe.h"
#include "platform/linux/OpenccCharMapper.h"
#include "platform/linux/PortalHotKey.h"
#include "platform/linux/PppRas.h"
#include "platform/linux/ServiceNet.h"
#include "platform/linux/ServiceRas.h"
#include "platform/linux/ServiceTrafficGuard.h"
#include "platform/linux/LinuxSystemServices.h"
#include "platform/memory/MemorySystemServices.h"
#include "platform/memory/MemoryTrafficGuard.h"
#include "platform/linux/LinuxUserIdentity.h"
#include "platform/linux/LogindSleepWatch.h"
#include "platform/linux/SqliteRegistry.h"
#include "platform/linux/X11HotKey.h"
#include "platform/sim/SimRas.h"
#include "shell/AppContext.h"
#include "shell/ClientApplication.h"
#include "shell/ClientLook.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/LanguageTables.h"
#include "shell/LogCategories.h"
#include "shell/QtMessageBoxes.h"
#include "shell/ServiceSettings.h"
#include "vpn/L2tpPreparation.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/prctl.h>

namespace {

void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

void printError(const QString& text)
{
    std::fputs((QStringLiteral("pxnclient: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
}

// Where the records of changes to routes and DNS servers live: beside the
// hives when those were moved, else the user's state folder.
QString stateFolder(const QString& hiveDir)
{
    if (!hiveDir.isEmpty())
        return hiveDir;
    return pxn::userStateFolder() + QStringLiteral("/pxnclient");
}

// The dialer script beside the program, else the installed one, else the source tree's.
QString defaultDialerScript(const QString& programDir)
{
    const QString candidates[] = {programDir + QStringLiteral("data/sim-dialer.json"),
                                  QStringLiteral(PXN_DATA_DIR "/sim-dialer.json")};
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return QStringLiteral(PXN_SOURCE_DIR "/data/sim-dialer.json");
}

// --help and --version: the answer, or nothing to answer.
std::optional<QString> textAnswer(const pxn::CommandLine& options)
{
    if (options.help)
        return pxn::CommandLine::usage();
    if (options.version)
        return QStringLiteral("pxnclient 6.7\n");
    return std::nullopt;
}

// Said on stderr, and in a box where there is a screen to show one.
void tellUser(const QString& text)
{
    printError(text);
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("pxnclient"), text);
}

// The dial service's client, or nullptr once the user was told why there is none.
std::unique_ptr<pxn::ServiceRas> connectDialService(const QString& socketPath)
{
    pxn::DialServiceInfo info;
    QString why;
    std::unique_ptr<pxn::ServiceRas> ras = pxn::ServiceRas::connect(
        socketPath.isEmpty() ? QString::fromLatin1(pxn::ServiceRas::kDefaultSocket) : socketPath,
        &info, &why);
    if (!ras) {
        tellUser(QStringLiteral(
                     "拨号服务未运行。\n"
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

pxn::SqliteRegistry::Paths hivePaths(const pxn::CommandLine& options)
{
    return options.hiveDir.isEmpty()
               ? pxn::SqliteRegistry::defaultPaths()
               : pxn::SqliteRegistry::choosePaths(options.hiveDir,
                                                  options.hiveDir + QStringLiteral("/pxnclient"));
}

// --status, --connect and the other requests go to the running client; no
// display is needed for them.
int requestRunningClient(const pxn::CommandLine& options, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const pxn::control::Verb verbs[] = {pxn::control::Verb::Status, pxn::control::Verb::Connect,
                                        pxn::control::Verb::Disconnect,
                                        pxn::control::Verb::NextLine, pxn::control::Verb::Watch};
    pxn::control::Request request;
    for (const pxn::control::Verb verb : verbs) {
        if (options.control == QLatin1String(pxn::control::verbName(verb)))
            request.verb = verb;
    }
    request.line = options.controlLine;
    QString why;
    if (!pxn::control::parseRequest(pxn::control::encodeRequest(request), &why)) {
        printError(why);
        return pxn::kControlRefused;
    }
    return pxn::runControlCommand(
        pxn::SingleInstance::socketPathFor(pxn::SingleInstance::defaultFolder(),
                                           hivePaths(options).currentUser),
        request, options.json);
}

} // namespace

int main(int argc, char** argv)
{
    {
        // answered before the GUI starts, so that they work without a display;
        // arguments that need Qt's own options removed wait for the application
        QStringList raw;
        for (int i = 0; i < argc; ++i)
            raw.append(QString::fromLocal8Bit(argv[i]));
        const pxn::CommandLine early = pxn::CommandLine::parse(raw);
        if (early.error.isEmpty()) {
            if (const std::optional<QString> answer = textAnswer(early)) {
                printOut(*answer);
                return 0;
            }
            if (!early.control.isEmpty())
                return requestRunningClient(early, argc, argv);
        }
    }
    // the dial credentials in this process's memory stay out of core files and debuggers
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    pxn::ClientApplication app(argc, argv);
    const pxn::CommandLine options = pxn::CommandLine::parse(QApplication::arguments());
    if (!options.error.isEmpty()) {
        printError(options.error + QStringLiteral("\n") + pxn::CommandLine::usage());
        return 2;
    }
    if (const std::optional<QString> answer = textAnswer(options)) {
        printOut(*answer);
        return 0;
    }
    if (options.verbose) {
        pxn::enableVerboseLogging();
        qCInfo(lcShell) << "verbose logging on";
    }

    // The simulated dialer plays its L2TP preparation on a process list of its
    // own: it must not end or start the machine's real L2TP daemon.
    std::unique_ptr<pxn::SystemServices> systemServices;
    if (options.dialer == QLatin1String("sim"))
        systemServices = std::make_unique<pxn::MemorySystemServices>();
    else
        systemServices = std::make_unique<pxn::LinuxSystemServices>();
    // before any window exists
    pxn::EnableDebugPrivilege(*systemServices);

    pxn::ClientState state;
    state.ProgramDir = QApplication::applicationDirPath() + QLatin1Char('/');

    pxn::ServiceSettings settings;
    const QString settingsPath = options.serviceConfig.isEmpty()
                                     ? pxn::ServiceSettings::defaultPath(state.ProgramDir)
                                     : options.serviceConfig;
    try {
        settings = pxn::ServiceSettings::load(settingsPath);
    } catch (const pxn::ServiceSettingsError& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }

    const pxn::SqliteRegistry::Paths hives = hivePaths(options);
    // a second start on the same settings hands over to the running client
    pxn::SingleInstance instance(pxn::SingleInstance::defaultFolder(), hives.currentUser);
    QString instanceWhy;
    switch (instance.claim(&instanceWhy)) {
    case pxn::SingleInstance::Claim::First:
        break;
    case pxn::SingleInstance::Claim::HandedOver:
        printOut(QStringLiteral("pxnclient: already running; its window was brought to the front\n"));
        return 0;
    case pxn::SingleInstance::Claim::NoAnswer:
        printError(instanceWhy);
        return 1;
    case pxn::SingleInstance::Claim::Unavailable:
        printError(instanceWhy + QStringLiteral(" (a second client is not prevented)"));
        break;
    }
    QObject::connect(&instance, &pxn::SingleInstance::activationRequested,
                     [] { pxn::bringClientToFront(); });

    pxn::SqliteRegistry registry(hives);
    pxn::HttpClient http(pxn::HttpClient::Options{settings.codePage});
    pxn::OpenccCharMapper mapper;
    if (!mapper.isLoaded())
        printError(mapper.error() + QStringLiteral(" (Traditional Chinese shows Simplified text)"));
    pxn::QtMessageBoxes messageBoxes;
    pxn::DesktopUrlOpener urlOpener;
    // the desktop keyring keeps the key where one runs, else a user-only file
    pxn::KeyringSecretProtector secrets(std::make_unique<pxn::KeyFileSecretProtector>(
        options.hiveDir.isEmpty() ? pxn::KeyFileSecretProtector::defaultKeyPath()
                                  : options.hiveDir + QStringLiteral("/secret.key")));

    pxn::applyClientLook();
    QApplication::setApplicationName(QStringLiteral("pxnclient"));

    std::unique_ptr<pxn::Ras> ras;
    pxn::ServiceRas* serviceRas = nullptr;
    pxn::PppRas* pppRas = nullptr;
    if (options.dialer == QLatin1String("service")) {
        std::unique_ptr<pxn::ServiceRas> service = connectDialService(options.dialerSocket);
        if (!service)
            return 1;
        serviceRas = service.get();
        ras = std::move(service);
    } else if (options.dialer == QLatin1String("ppp")) {
        // the peer files sit beside the hives when those were moved
        auto ppp = std::make_unique<pxn::PppRas>(
            options.hiveDir.isEmpty()
                ? pxn::PppRasConfig::defaults()
                : pxn::PppRasConfig::forFolders(options.hiveDir,
                                                options.hiveDir + QStringLiteral("/pxnclient")));
        pppRas = ppp.get();
        ras = std::move(ppp);
    } else {
        const QString scriptPath = options.dialerScript.isEmpty()
                                       ? defaultDialerScript(state.ProgramDir)
                                       : options.dialerScript;
        QString scriptError;
        const std::optional<pxn::SimRasScript> script =
            pxn::SimRasScript::load(scriptPath, &scriptError);
        if (!script) {
            printError(scriptError);
            return 1;
        }
        ras = std::make_unique<pxn::SimRas>(std::make_shared<pxn::SteadySimClock>(), *script);
    }

    pxn::LinuxIcmpEcho icmp;
    pxn::LinuxUserIdentity identity;
    pxn::SystemClock clock;
    pxn::AppContext context{state,     settings, registry, http,  mapper, messageBoxes,
                            urlOpener, secrets,  clock,    *ras,  icmp,   identity,
                            *systemServices,
                            [](int code) { QCoreApplication::exit(code); }};
    pxn::LinuxPortProbe portProbe;
    context.portProbe = &portProbe;
    context.l2tpServices = pxn::linuxL2tpServiceSettings();
    if (serviceRas || pppRas) {
        context.l2tpDialPossible = [serviceRas, pppRas](QString* why) {
            return serviceRas ? serviceRas->l2tpPossible(why) : pppRas->l2tpAvailable(why);
        };
    } else {
        // the simulated dialer plays a machine whose RAS manager is installed
        try {
            registry.createKey(pxn::RegistryHive::LocalMachine,
                               pxn::L2tpPreparation::kRasManParameters);
        } catch (const pxn::RegistryError& e) {
            qCInfo(lcShell) << "no RAS settings for L2TP:" << e.what();
        }
    }
    // X11 key grabs; where there are none (Wayland), the desktop's
    // global-shortcuts portal if it has one; else the reason there are none
    // (the desktop keeps portal keys under the name of the installed .desktop file)
    const std::unique_ptr<pxn::HotKey> hotKey = pxn::preferPortalHotKey(
        pxn::createDesktopHotKey(), QStringLiteral("example.pxnvpn.pxnclient"));
    pxn::LinuxBrowserData browserData;
    context.hotKey = hotKey.get();
    context.browserData = &browserData;
    // an error no handler caught ends that handler, not the program
    app.setErrorReporter(pxn::errorBoxReporter(context));
    pxn::FreedesktopNotifier notifier(QStringLiteral("pxnclient"));
    context.desktopNotifier = &notifier;
    const QString changes = stateFolder(options.hiveDir);
    QDir().mkpath(changes);
    pxn::NetlinkIpHelper ipHelper;
    pxn::ResolvConfDns resolverFileDns(pxn::ResolvConfDns::defaultResolverPath(),
                                       changes + QStringLiteral("/resolv.conf.saved"));
    pxn::ResolvedDns resolvedDns(changes + QStringLiteral("/resolved-links.saved"));
    context.ipHelper = &ipHelper;
    // with the dial service, routes and DNS servers change through it too
    std::optional<pxn::ServiceIpHelper> serviceIpHelper;
    std::optional<pxn::ServiceAdapterDns> serviceDns;
    // the kill switch and the IPv6 guard: the dial service's nftables table; the
    // simulated dialer records what it was asked; pppd run directly has no guard
    std::optional<pxn::ServiceTrafficGuard> serviceGuard;
    pxn::MemoryTrafficGuard simGuard;
    if (serviceRas)
        context.trafficGuard = &serviceGuard.emplace(*serviceRas);
    else if (!pppRas)
        context.trafficGuard = &simGuard;
    if (serviceRas) {
        context.ipHelper = &serviceIpHelper.emplace(*serviceRas);
        context.adapterDns = &serviceDns.emplace(*serviceRas);
    } else if (pxn::ResolvedDns::ownsResolverFile(pxn::ResolvConfDns::defaultResolverPath())) {
        // where systemd-resolved owns the resolver file, a write to the file
        // would be undone behind the client's back: the servers go to
        // resolved per link
        qCInfo(lcShell)
            << "systemd-resolved manages the resolver: DNS servers are set per link there";
        context.adapterDns = &resolvedDns;
    } else {
        context.adapterDns = &resolverFileDns;
    }
    context.routeRecordPath = changes + QStringLiteral("/added-routes");
    // --status, --connect and the other requests of a later start
    pxn::MainWindowControl commandLineControl(context);
    pxn::attachCommandLineControl(instance, commandLineControl);
    // a lost network is noticed at once, and the link brought back when it returns
    pxn::NetlinkRouteWatcher routeWatcher;
    if (!routeWatcher.error().isEmpty())
        qCInfo(lcShell) << "network changes are not followed:" << routeWatcher.error();
    pxn::NetworkReconnect networkReconnect(context, routeWatcher, commandLineControl);
    pxn::LogindSleepWatch sleepWatch;
    if (!sleepWatch.logindAvailable())
        qCInfo(lcShell) << "resumes are told by the clocks:" << sleepWatch.error();
    networkReconnect.followSleep(sleepWatch);
    // the command line's redial holds for this run, over the stored settings
    return pxn::runClient(context, [&state, &options] {
        if (options.autoRedialSeconds.isEmpty())
            return;
        state.AutoRedialEnabled = QStringLiteral("2");
        state.AutoRedialSeconds = options.autoRedialSeconds;
    });
}
