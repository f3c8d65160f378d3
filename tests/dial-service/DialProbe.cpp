// A client of the dial service for the system tests, run as an unprivileged
// user: it connects to the socket given as its argument and takes commands on
// standard input, one a line, so that no credential reaches its command line:
//   entry NAME SERVER        write a PPTP entry (all-users phonebook)
//   entry-l2tp NAME SERVER   write an L2TP one
//   l2tp-check               whether the service can dial L2TP
//   dial NAME USER PASSWORD  dial it
//   hangup H | status H | stats H
//   route-add|route-del DESTINATION MASK NEXTHOP INTERFACE  (numbers as a route row holds them)
//   dns-set ADAPTER SERVER,SERVER (or "-": none) | dns-read ADAPTER
//   guard KEY=VALUE...       the traffic guard's settings ("leak-guard")
//   client-guard KS LAN KEEP IPV6 [ALLOWED]  the same through the client's backend
//   tcp HOST PORT            whether a TCP connection as this user gets through in 1 s
// It answers each with one line ("ok ..." or "error CODE WHY") and prints
// "event H STATE ERROR" for each dial notification.
#include "platform/linux/ServiceNet.h"
#include "platform/linux/ServiceRas.h"
#include "platform/linux/ServiceTrafficGuard.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::mutex outputMutex;

void say(const QString& line)
{
    std::lock_guard lock(outputMutex);
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A TCP connection to an IPv4 host within a second, as this process's user.
bool tcpReaches(const QString& host, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLOUT, 0};
    int error = -1;
    socklen_t length = sizeof error;
    if (::poll(&p, 1, 1000) == 1)
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    ::close(fd);
    return error == 0;
}

QString result(quint32 code, const QString& why, const QString& detail = {})
{
    return code == 0 ? QStringLiteral("ok %1").arg(detail).trimmed()
                     : QStringLiteral("error %1 %2").arg(code).arg(why);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    pxn::DialServiceInfo info;
    QString why;
    const std::unique_ptr<pxn::ServiceRas> ras =
        pxn::ServiceRas::connect(QString::fromLocal8Bit(argv[1]), &info, &why);
    if (!ras) {
        say(QStringLiteral("failed ") + why);
        return 1;
    }
    say(QStringLiteral("connected allowed=%1 group=%2").arg(int(info.allowed)).arg(info.group));
    const auto notifier = [](pxn::RasHandle h, quint16 state, quint32 error) {
        say(QStringLiteral("event %1 %2 %3").arg(h).arg(state).arg(error));
    };
    for (std::string line; std::getline(std::cin, line);) {
        const QStringList w = QString::fromStdString(line).split(u' ');
        const auto book = pxn::RasPhonebook::AllUsers;
        why.clear();
        if ((w[0] == QLatin1String("entry") || w[0] == QLatin1String("entry-l2tp")) &&
            w.size() == 3) {
            pxn::RasEntryProperties p;
            p.type = pxn::RasEntryType::Vpn;
            p.localPhoneNumber = w[2];
            p.vpnStrategy = w[0] == QLatin1String("entry") ? pxn::RasVpnStrategy::PptpOnly
                                                           : pxn::RasVpnStrategy::L2tpOnly;
            p.tcpIp = true;
            p.remoteDefaultGateway = true;
            say(result(ras->setEntryProperties(book, w[1], p, &why), why));
        } else if (w[0] == QLatin1String("dial") && w.size() == 4) {
            pxn::RasHandle h = 0;
            const quint32 code = ras->dial(book, w[1], {w[2], w[3], {}}, notifier, &h, &why);
            say(result(code, why, QString::number(h)));
        } else if (w[0] == QLatin1String("l2tp-check") && w.size() == 1) {
            const bool possible = ras->l2tpPossible(&why);
            say(result(possible ? 0 : 1, why));
        } else if (w[0] == QLatin1String("hangup") && w.size() == 2) {
            say(result(ras->hangUp(w[1].toULongLong(), &why), why));
        } else if (w[0] == QLatin1String("status") && w.size() == 2) {
            pxn::RasConnectionStatus s;
            const quint32 code = ras->connectionStatus(w[1].toULongLong(), &s, &why);
            say(result(code, why, QStringLiteral("%1 %2").arg(s.state).arg(s.error)));
        } else if (w[0] == QLatin1String("stats") && w.size() == 2) {
            pxn::RasStatistics s;
            const quint32 code = ras->statistics(w[1].toULongLong(), &s, &why);
            say(result(code, why,
                       QStringLiteral("%1 %2 %3")
                           .arg(s.bytesSent)
                           .arg(s.bytesReceived)
                           .arg(s.connectedMs)));
        } else if ((w[0] == QLatin1String("route-add") || w[0] == QLatin1String("route-del")) &&
                   w.size() == 5) {
            pxn::RouteRow row;
            row.destination = w[1].toUInt();
            row.mask = w[2].toUInt();
            row.nextHop = w[3].toUInt();
            row.interfaceIndex = w[4].toUInt();
            row.type = pxn::RouteType::Indirect;
            row.metric1 = 1;
            pxn::ServiceIpHelper routes(*ras);
            const bool ok = w[0] == QLatin1String("route-add") ? routes.createRoute(row, &why)
                                                               : routes.deleteRoute(row, &why);
            say(result(ok ? 0 : 1, why));
        } else if (w[0] == QLatin1String("dns-set") && w.size() == 3) {
            const bool ok = pxn::ServiceAdapterDns(*ras).setServers(
                w[1], w[2] == QLatin1String("-") ? QStringList() : w[2].split(u','), &why);
            say(result(ok ? 0 : 1, why));
        } else if (w[0] == QLatin1String("guard")) {
            pxn::dial::Message request{"leak-guard", {}}, answer;
            for (const QString& pair : w.mid(1))
                request.set(pair.section(u'=', 0, 0).toUtf8(), pair.section(u'=', 1).toUtf8());
            const bool ok = ras->request(request, &answer, &why);
            say(result(ok ? 0 : 1, why, QString::fromUtf8(answer.value("blocking"))));
        } else if (w[0] == QLatin1String("client-guard") && (w.size() == 5 || w.size() == 6)) {
            // the client's own backend: kill switch, LAN, keep, IPv6, then the allowed list
            pxn::TrafficGuardSettings settings;
            settings.killSwitch = w[1] == QLatin1String("1");
            settings.allowLan = w[2] == QLatin1String("1");
            settings.keepWhenGone = w[3] == QLatin1String("1");
            settings.allowIpv6 = w[4] == QLatin1String("1");
            if (w.size() == 6)
                settings.allowed = w[5].split(u',');
            pxn::ServiceTrafficGuard guard(*ras);
            const bool ok = guard.apply(settings, &why);
            QString unavailable;
            say(result(ok ? 0 : 1, why,
                       guard.available(&unavailable) ? QString() : QStringLiteral("unavailable")));
        } else if (w[0] == QLatin1String("tcp") && w.size() == 3) {
            say(tcpReaches(w[1], quint16(w[2].toUInt())) ? QStringLiteral("ok")
                                                         : QStringLiteral("error blocked"));
        } else if (w[0] == QLatin1String("dns-read") && w.size() == 2) {
            pxn::AdapterDnsServers servers;
            const bool ok = pxn::ServiceAdapterDns(*ras).read(w[1], &servers, &why);
            say(result(ok ? 0 : 1, why, servers.manual.join(u',')));
        } else {
            say(QStringLiteral("error 87 unknown command"));
        }
    }
    return 0;
}
