#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace pxn {

struct AppContext;
struct CommandLine;
class CharMapper;
class IcmpEcho;
class NetworkWatch;
class Ras;
class Registry;
class SecretProtector;
class SleepWatch;
class SystemServices;
class UserIdentity;

// The platform's half of the composition root: which backends stand behind
// the services on this system. The shared start-up (main.cpp) decides when
// each is made and does what every platform does alike, the simulated dialer
// included; PlatformCompositionLinux.cpp and PlatformCompositionWindows.cpp
// decide what is made.
class PlatformComposition
{
public:
    // The dialers --dialer takes here, the default first; "sim" is always one.
    static QStringList dialers();
    // The usage lines of the options whose meaning differs between platforms:
    // --service-config, --hive-dir and the dialer's options.
    static QString optionsHelp();
    // Why these options cannot run here; empty when they can.
    static QString refusedOptions(const CommandLine& options);
    // First of all: where the program's answers on stdout and stderr go.
    static void attachConsole();
    // Before the application object: keeps the dial credentials in this
    // process's memory away from other processes where the system allows.
    static void protectProcess();
    // The system's processes and services, made before any window.
    static std::unique_ptr<SystemServices> createSystemServices();
    // The settings whose client the single instance guards: one client per
    // user and settings.
    static QString instanceSettings(const CommandLine& options);

    // The settings store, the character mapping, the secrets, the ICMP echo
    // and the user's identity. Made once the single instance was claimed.
    explicit PlatformComposition(const CommandLine& options);
    ~PlatformComposition();
    PlatformComposition(const PlatformComposition&) = delete;
    PlatformComposition& operator=(const PlatformComposition&) = delete;

    Registry& registry();
    const CharMapper& mapper();
    SecretProtector& secrets();
    IcmpEcho& icmp();
    const UserIdentity& identity();

    // The dialer the command line chose, other than the simulated one, kept
    // here; nullptr once tellUser was told why there is none.
    Ras* createDialer(const std::function<void(const QString&)>& tellUser);

    // Fills the context's optional services (hot key, browser data, notices,
    // port probe, routes, DNS, the traffic guard of a real dialer, L2TP) and
    // makes the watches of the network and of sleep.
    void completeContext(AppContext& context);
    NetworkWatch& networkWatch();
    SleepWatch& sleepWatch();

private:
    struct Parts;
    const CommandLine& m_options;
    std::unique_ptr<Parts> m;
};

} // namespace pxn
