#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace pxn {

// What one line of pppd's log tells about the link.
struct PppLogEvent
{
    enum class Kind
    {
        None,
        Interface,       // "Using interface ppp0": value is the interface
        DeviceConnected, // "Connect: ppp0 <--> /dev/pts/3": value is the interface
        AuthSucceeded,   // "CHAP authentication succeeded"
        AuthFailed,      // "CHAP authentication failed"
        LocalAddress,    // "local  IP address 10.0.0.2"
        RemoteAddress,   // "remote IP address 10.0.0.1"
        DnsAddress,      // "primary   DNS address 10.0.0.1" (with usepeerdns), after the two above
    };
    Kind kind = Kind::None;
    QString value;

    friend bool operator==(const PppLogEvent&, const PppLogEvent&) = default;
};

PppLogEvent parsePppLogLine(QByteArrayView line);

// An interface name that is safe to use as one component of a sysfs path.
bool isPlainInterfaceName(const QString& name);

// What one line of a foreground xl2tpd's output tells about its tunnel and the
// pppd it started. Other lines (and the server's texts xl2tpd repeats) tell nothing.
struct Xl2tpdLogEvent
{
    enum class Kind
    {
        None,
        PppdExited,   // number: pppd's exit status
        PppdKilled,   // number: the signal
        TunnelFailed, // the server never answered or closed the tunnel
    };
    Kind kind = Kind::None;
    int number = 0;

    friend bool operator==(const Xl2tpdLogEvent&, const Xl2tpdLogEvent&) = default;
};

Xl2tpdLogEvent parseXl2tpdLogLine(QByteArrayView line);

// The dial-up error for a pppd that ended before its link was up.
struct PppExitOutcome
{
    quint32 error = 0;
    QString why;
};
// waitStatus as waitpid() reports it.
PppExitOutcome pppExitOutcome(int waitStatus);

} // namespace pxn
