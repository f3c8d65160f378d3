// pxn-dial-service: dials, hangs up and reports connections for the desktop
// client, as root, for callers it has checked. See DialServer.h.
#include "dial-service/DialServer.h"
#include "dial-service/ServiceOptions.h"
#include "platform/linux/NetlinkIpHelper.h"
#include "platform/linux/ResolvConfDns.h"
#include "platform/linux/ResolvedDns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // nothing of the credentials in this process may reach a core file or a debugger
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // nor to one of a pppd, which takes its password from here: children inherit no core limit
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::umask(077);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const pxn::dial::ServiceOptions options = pxn::dial::ServiceOptions::parse(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "pxn-dial-service: %s\n%s", qPrintable(options.error),
                     qPrintable(pxn::dial::ServiceOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(pxn::dial::ServiceOptions::usage()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pxn-dial-service %s (protocol %d)\n", PXN_VERSION, pxn::dial::kVersion);
        return 0;
    }
    if (::geteuid() != 0) {
        std::fputs("pxn-dial-service: must run as root (it starts pppd and changes routes)\n",
                   stderr);
        return 1;
    }

    // the bus calls to systemd-resolved need an application object; its event loop never
    // runs (the server's poll loop serves the socket, blocking bus calls need none)
    QCoreApplication application(argc, argv);

    // the stop signals arrive as a readable descriptor; every thread keeps them blocked
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int stopFd = ::signalfd(-1, &stop, SFD_CLOEXEC);

    QString why;
    const int listenFd = pxn::dial::listeningSocket(options, &why);
    if (listenFd < 0) {
        std::fprintf(stderr, "pxn-dial-service: %s\n", qPrintable(why));
        return 1;
    }
    for (const QString& dir : {options.stateDir, options.runtimeDir}) {
        if (!QDir().mkpath(dir) || ::chmod(QFile::encodeName(dir).constData(), 0700) != 0) {
            std::fprintf(stderr, "pxn-dial-service: cannot make the root-only folder %s\n",
                         qPrintable(dir));
            return 1;
        }
    }
    pxn::dial::DialServerConfig config;
    config.listenFd = listenFd;
    config.group = pxn::dial::dialGroup(options.group);
    config.stateDir = options.stateDir;
    config.runtimeDir = options.runtimeDir;
    config.dialer.pppdProgram = options.pppd;
    config.dialer.pptpProgram = options.pptp;
    config.dialer.l2tp.xl2tpdProgram = options.xl2tpd;
    config.dialer.l2tp.runtimeDir = options.runtimeDir + QStringLiteral("/l2tp");
    config.dialer.l2tp.modulePath = options.l2tpModule;
    config.dialer.l2tp.modprobeProgram = options.modprobe;
    config.dialer.killAfterMs = options.killAfterMs;
    config.dialer.passEnvironment = options.passEnvironment;
    config.graceMs = options.graceMs;
    config.leakGuard = true;
    config.limits.resolveMs = options.resolveTimeoutMs;
    pxn::NetlinkIpHelper ipHelper;
    config.ipHelper = &ipHelper;
    // where systemd-resolved owns the resolver file, a write there would be undone behind
    // our back: the servers go to resolved per link instead
    pxn::ResolvConfDns resolverFile(pxn::ResolvConfDns::defaultResolverPath(),
                                    options.runtimeDir + QStringLiteral("/resolv.conf.saved"));
    pxn::ResolvedDns resolved(options.runtimeDir + QStringLiteral("/resolved-links.saved"),
                              options.resolvedBus);
    if (!options.resolvedBus.isEmpty() ||
        pxn::ResolvedDns::ownsResolverFile(pxn::ResolvConfDns::defaultResolverPath()))
        config.dns = &resolved;
    else
        config.dns = &resolverFile;
    config.dnsOneList = config.dns == &resolverFile;
    if (!config.group.gid)
        std::fprintf(stderr, "pxn-dial-service: there is no group \"%s\": only root may dial\n",
                     qPrintable(options.group));
    {
        pxn::dial::DialServer server(config);
        server.run(stopFd);
    }
    ::close(listenFd);
    return 0;
}
