// The composition root: builds the services and hands them to the windows.
// What stands behind each service on this system comes from the platform's
// composition (PlatformComposition*.cpp); the order and the rest are shared.
#include "CommandLine.h"
#include "app/ConsoleOutput.h"
#include "app/ControlCommand.h"
#include "app/MainWindowControl.h"
#include "app/NetworkReconnect.h"
#include "app/PlatformComposition.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "platform/Ras.h"
#include "platform/Registry.h"
#include "platform/SystemServices.h"
#include "platform/desktop/DesktopUrlOpener.h"
#include "platform/memory/MemorySystemServices.h"
#include "platform/memory/MemoryTrafficGuard.h"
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
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

void printOut(const QString& text)
{
    pxn::writeConsole(stdout, text);
}

void printError(const QString& text)
{
    pxn::writeConsole(stderr, QStringLiteral("pxnclient: ") + text + QLatin1Char('\n'));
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

pxn::CommandLine parseCommandLine(const QStringList& arguments)
{
    pxn::CommandLine options =
        pxn::CommandLine::parse(arguments, pxn::PlatformComposition::dialers());
    if (options.error.isEmpty())
        options.error = pxn::PlatformComposition::refusedOptions(options);
    return options;
}

QString usage()
{
    return pxn::CommandLine::usage(pxn::PlatformComposition::optionsHelp());
}

// --help and --version: the answer, or nothing to answer.
std::optional<QString> textAnswer(const pxn::CommandLine& options)
{
    if (options.help)
        return usage();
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
                                           pxn::PlatformComposition::instanceSettings(options)),
        request, options.json);
}

} // namespace

int main(int argc, char** argv)
{
    pxn::PlatformComposition::attachConsole();
    {
        // answered before the GUI starts, so that they work without a display;
        // arguments that need Qt's own options removed wait for the application
        QStringList raw;
        for (int i = 0; i < argc; ++i)
            raw.append(QString::fromLocal8Bit(argv[i]));
        const pxn::CommandLine early = parseCommandLine(raw);
        if (early.error.isEmpty()) {
            if (const std::optional<QString> answer = textAnswer(early)) {
                printOut(*answer);
                return 0;
            }
            if (!early.control.isEmpty())
                return requestRunningClient(early, argc, argv);
        }
    }
    pxn::PlatformComposition::protectProcess();
    pxn::ClientApplication app(argc, argv);
    const pxn::CommandLine options = parseCommandLine(QApplication::arguments());
    if (!options.error.isEmpty()) {
        printError(options.error + QStringLiteral("\n") + usage());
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
    const bool simulated = options.dialer == QLatin1String("sim");

    // The simulated dialer plays its L2TP preparation on a process list of its
    // own: it must not end or start the machine's real L2TP daemon.
    std::unique_ptr<pxn::SystemServices> systemServices;
    if (simulated)
        systemServices = std::make_unique<pxn::MemorySystemServices>();
    else
        systemServices = pxn::PlatformComposition::createSystemServices();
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

    // a second start on the same settings hands over to the running client
    pxn::SingleInstance instance(pxn::SingleInstance::defaultFolder(),
                                 pxn::PlatformComposition::instanceSettings(options));
    QString instanceWhy;
    switch (instance.claim(&instanceWhy)) {
    case pxn::SingleInstance::Claim::First:
        break;
    case pxn::SingleInstance::Claim::HandedOver:
        printOut(
            QStringLiteral("pxnclient: already running; its window was brought to the front\n"));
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

    pxn::PlatformComposition platform(options);
    pxn::HttpClient http(pxn::HttpClient::Options{settings.codePage});
    pxn::QtMessageBoxes messageBoxes;
    pxn::DesktopUrlOpener urlOpener;

    pxn::applyClientLook();
    QApplication::setApplicationName(QStringLiteral("pxnclient"));

    std::unique_ptr<pxn::Ras> simRas;
    pxn::Ras* ras = nullptr;
    if (simulated) {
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
        simRas = std::make_unique<pxn::SimRas>(std::make_shared<pxn::SteadySimClock>(), *script);
        ras = simRas.get();
    } else {
        ras = platform.createDialer(tellUser);
        if (!ras)
            return 1;
    }

    pxn::SystemClock clock;
    pxn::AppContext context{state,
                            settings,
                            platform.registry(),
                            http,
                            platform.mapper(),
                            messageBoxes,
                            urlOpener,
                            platform.secrets(),
                            clock,
                            *ras,
                            platform.icmp(),
                            platform.identity(),
                            *systemServices,
                            [](int code) {
                                QCoreApplication::exit(code);
                            }};
    // an error no handler caught ends that handler, not the program
    app.setErrorReporter(pxn::errorBoxReporter(context));
    platform.completeContext(context);
    // the simulated dialer records what the guard was asked, and plays a
    // machine whose RAS manager is installed
    pxn::MemoryTrafficGuard simGuard;
    if (simulated) {
        context.trafficGuard = &simGuard;
        try {
            context.registry.createKey(pxn::RegistryHive::LocalMachine,
                                       pxn::L2tpPreparation::kRasManParameters);
        } catch (const pxn::RegistryError& e) {
            qCInfo(lcShell) << "no RAS settings for L2TP:" << e.what();
        }
    }
    // --status, --connect and the other requests of a later start
    pxn::MainWindowControl commandLineControl(context);
    pxn::attachCommandLineControl(instance, commandLineControl);
    // a lost network is noticed at once, and the link brought back when it returns
    pxn::NetworkReconnect networkReconnect(context, platform.networkWatch(), commandLineControl);
    networkReconnect.followSleep(platform.sleepWatch());
    // the command line's redial holds for this run, over the stored settings
    return pxn::runClient(context, [&state, &options] {
        if (options.autoRedialSeconds.isEmpty())
            return;
        state.AutoRedialEnabled = QStringLiteral("2");
        state.AutoRedialSeconds = options.autoRedialSeconds;
    });
}
