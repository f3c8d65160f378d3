#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace pxn::dial {

// The service's command line. Every path in it comes from whoever starts the
// service (root), never from a caller of the socket.
struct ServiceOptions
{
    QString socketPath = QStringLiteral("/run/pxn-dial-service.sock");
    QString group = QStringLiteral("pxn-dial");
    QString stateDir = QStringLiteral("/var/lib/pxn-dial-service");
    QString runtimeDir = QStringLiteral("/run/pxn-dial-service");
    QString pppd = QStringLiteral("/usr/sbin/pppd");
    QString pptp = QStringLiteral("/usr/sbin/pptp");
    QString xl2tpd = QStringLiteral("/usr/sbin/xl2tpd");
    // where the loaded L2TP module shows, and what loads it
    QString l2tpModule = QStringLiteral("/sys/module/l2tp_ppp");
    QString modprobe = QStringLiteral("/sbin/modprobe");
    int graceMs = 5000;
    int killAfterMs = 10000;
    int resolveTimeoutMs = 15000;
    QList<QByteArray> passEnvironment;
    // DNS through systemd-resolved on this bus instead of the system's (tests); empty: as found
    QString resolvedBus;
    bool foreground = false;
    bool help = false;
    bool version = false;
    QString error;

    static ServiceOptions parse(const QStringList& arguments);
    static QString usage();
};

// The socket systemd handed over (socket activation), else one bound at the
// socket path, open to every local user: the peer check decides who is served.
// The path's folder must be root's and writable by nobody else; the socket gets
// its mode as it is made, so it never exists with another.
int listeningSocket(const ServiceOptions& options, QString* why);

} // namespace pxn::dial
