/*
 * Turns the command line into a ServiceOptions, and those options into a listening socket. parse
 * neither prints nor exits: it puts the first problem into error and stops, so error has to be
 * checked before the other fields are used. listeningSocket prefers a descriptor that systemd
 * passed to this very process; otherwise it checks the path and its folder, binds and listens. It
 * returns -1 with the reason on failure, and on success the caller owns the descriptor.
 */
#include "dial-service/ServiceOptions.h"

#include "platform/linux/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pxn::dial {

namespace {

// Socket activation passes its descriptors from 3 upwards, after stdin, stdout and stderr.
constexpr int kSystemdFirstFd = 3;

// Zero passes as well: "0" and "5000" are taken, while "-1", "5s" and a number too large for an
// int are not. value is written even when the text is refused, so it counts only with a true
// result.
bool isPositiveNumber(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

} // namespace

ServiceOptions ServiceOptions::parse(const QStringList& arguments)
{
    ServiceOptions o;
    for (qsizetype i = 0; i < arguments.size() && o.error.isEmpty(); ++i) {
        const QString& a = arguments[i];
        // Takes the following argument and moves i past it, so that the loop does not read the
        // value as an option. The value is not looked at: "--group --help" sets the group to
        // "--help".
        const auto next = [&](QString* into) {
            if (i + 1 >= arguments.size())
                o.error = a + QStringLiteral(" needs a value");
            else
                *into = arguments[++i];
        };
        QString number;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.help = true;
        else if (a == QLatin1String("--version"))
            o.version = true;
        else if (a == QLatin1String("--foreground"))
            o.foreground = true;
        else if (a == QLatin1String("--socket"))
            next(&o.socketPath);
        else if (a == QLatin1String("--group"))
            next(&o.group);
        else if (a == QLatin1String("--state-dir"))
            next(&o.stateDir);
        else if (a == QLatin1String("--runtime-dir"))
            next(&o.runtimeDir);
        else if (a == QLatin1String("--pppd"))
            next(&o.pppd);
        else if (a == QLatin1String("--pptp"))
            next(&o.pptp);
        else if (a == QLatin1String("--xl2tpd"))
            next(&o.xl2tpd);
        else if (a == QLatin1String("--l2tp-module"))
            next(&o.l2tpModule);
        else if (a == QLatin1String("--modprobe"))
            next(&o.modprobe);
        else if (a == QLatin1String("--resolved-bus"))
            next(&o.resolvedBus);
        else if (a == QLatin1String("--pass-env")) {
            QString name;
            next(&name);
            o.passEnvironment << name.toLatin1();
        } else if (a == QLatin1String("--grace-ms") || a == QLatin1String("--kill-after-ms") ||
                   a == QLatin1String("--resolve-timeout-ms")) {
            next(&number);
            int* into = a == QLatin1String("--grace-ms")        ? &o.graceMs
                        : a == QLatin1String("--kill-after-ms") ? &o.killAfterMs
                                                                : &o.resolveTimeoutMs;
            // A missing value has already set error, and that message must not be replaced by the
            // one about the number.
            if (o.error.isEmpty() && !isPositiveNumber(number, into))
                o.error = a + QStringLiteral(" needs a number of milliseconds");
        } else
            o.error = QStringLiteral("unknown option ") + a;
    }
    return o;
}

QString ServiceOptions::usage()
{
    return QStringLiteral(
        "usage: pxn-dial-service [options]\n"
        "Dials PPTP and L2TP connections through pppd for members of a group, as root.\n"
        "Started by systemd through pxn-dial-service.socket, or by hand:\n"
        "  --foreground           serve on --socket without systemd (it never forks anyway)\n"
        "  --socket PATH          the Unix socket (default /run/pxn-dial-service.sock)\n"
        "  --group NAME           who may dial besides root (default pxn-dial)\n"
        "  --state-dir DIR        the users' phonebooks (default /var/lib/pxn-dial-service)\n"
        "  --runtime-dir DIR      the record of what the dials changed\n"
        "                         (default /run/pxn-dial-service)\n"
        "  --pppd PATH, --pptp PATH, --xl2tpd PATH\n"
        "                         the programs (default /usr/sbin/pppd, /usr/sbin/pptp,\n"
        "                         /usr/sbin/xl2tpd; without xl2tpd, L2TP is refused)\n"
        "  --l2tp-module PATH     shows the L2TP module loaded (default /sys/module/l2tp_ppp)\n"
        "  --modprobe PATH        loads it when it is not (default /sbin/modprobe)\n"
        "  --grace-ms N           how long a dial outlives its client's session (default 5000)\n"
        "  --kill-after-ms N      time pppd has to end its link before SIGKILL (default 10000)\n"
        "  --resolve-timeout-ms N how long a server name may take to resolve (default 15000)\n"
        "  --pass-env NAME        hand this variable on to pppd (for stand-ins in tests)\n"
        "  --resolved-bus ADDRESS set DNS through systemd-resolved on this D-Bus (for tests)\n"
        "  --version, --help\n");
}

int listeningSocket(const ServiceOptions& options, QString* why)
{
    const QByteArray listenPid = qgetenv("LISTEN_PID");
    // The variables may be inherited from a parent they were meant for, and descriptor 3 would
    // then be something else; so they count only when LISTEN_PID names this process.
    if (!listenPid.isEmpty() && listenPid.toLongLong() == ::getpid() &&
        qgetenv("LISTEN_FDS").toInt() >= 1) {
        // Removed so that programs started from here do not inherit them.
        qunsetenv("LISTEN_PID");
        qunsetenv("LISTEN_FDS");
        qunsetenv("LISTEN_FDNAMES");
        // The checks below concern only a socket made here, so a passed one skips them. If systemd
        // passed several, only the first is served.
        return kSystemdFirstFd;
    }
    const QByteArray path = QFile::encodeName(options.socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and a closing NUL: with its 108 bytes on Linux, 107 is the
    // longest path that fits. The NUL comes from the zeroed address, as the memcpy does not copy
    // one.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        *why = QStringLiteral("the socket path %1 is empty or too long").arg(options.socketPath);
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // a socket left by a run that died is replaced; anything else stays
    struct stat st
    {
    };
    // An old socket file would make bind fail with EADDRINUSE. lstat does not follow links, so a
    // symbolic link at the path is not taken for a socket and stays.
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.constData());
    // nobody but root may put something of its own where the socket goes
    const QByteArray folder = QFile::encodeName(QFileInfo(options.socketPath).absolutePath());
    struct stat folderStat
    {
    };
    // lstat looks at the folder's own entry, so a symbolic link to a folder is refused too. Mode
    // 0755 passes, 0775 and 1777 do not. The owner is compared with the effective user, which is
    // root here because main has turned away everyone else.
    if (::lstat(folder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) ||
        folderStat.st_uid != ::geteuid() || (folderStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = QStringLiteral("the socket's folder %1 must belong to root and be writable by "
                              "nobody else")
                   .arg(QString::fromLocal8Bit(folder));
        return -1;
    }
    // bind makes the socket file with 0777 less the umask, so 0111 gives 0666. The umask belongs
    // to the whole process and is put back right after.
    const mode_t before = ::umask(0111); // rw for everyone, from the start
    const bool bound = fd.get() >= 0 &&
                       ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Kept at once, because later calls may change errno. The message below uses this value when
    // the socket was not bound, and the errno of listen when it was.
    const int bindError = errno;
    ::umask(before);
    if (!bound || ::listen(fd.get(), 128) != 0) {
        errno = bound ? errno : bindError;
        *why = systemError(QStringLiteral("cannot listen on %1").arg(options.socketPath), errno);
        return -1;
    }
    return fd.release();
}

} // namespace pxn::dial
