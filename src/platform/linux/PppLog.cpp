/*
 * Turns the output and exit statuses of the PPP daemons into values the program can act on. The
 * two line parsers try a fixed table of expressions in order and give a default event for a line
 * that fits none or whose value fails its check, so callers can pass in every line. Exit statuses
 * are looked up in a table that pairs an error code with a readable reason. Apart from tables
 * built on first use, no state is kept, so each line is judged on its own.
 */
#include "platform/linux/PppLog.h"

#include "platform/Ras.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <array>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace pxn {

namespace {

// The 16 bytes hold the larger IPv6 form. Host names fail here, as inet_pton reads numeric
// addresses only.
bool isIpAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char address[16];
    return ::inet_pton(AF_INET, bytes.constData(), address) == 1 ||
           ::inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

// The parser takes the value from capture group 1, so a row's first capturing group must be the
// value; other groups are written as (?:...).
struct Pattern
{
    PppLogEvent::Kind kind;
    QRegularExpression expression;
};

// pppd writes plain messages to its log descriptor. Every pattern covers the whole line, so
// text a server sends (pppd logs it as "Remote message: ...") cannot pose as a state line.
const std::array<Pattern, 7>& patterns()
{
    using Kind = PppLogEvent::Kind;
    static const std::array<Pattern, 7> table{{
        {Kind::Interface, QRegularExpression(QStringLiteral(R"(^Using interface (\S+)$)"))},
        {Kind::DeviceConnected, QRegularExpression(QStringLiteral(R"(^Connect: (\S+) <--> \S+$)"))},
        {Kind::AuthSucceeded,
         QRegularExpression(QStringLiteral(R"(^(\S+) authentication succeeded\b)"))},
        {Kind::AuthFailed, QRegularExpression(QStringLiteral(R"(^(\S+) authentication failed\b)"))},
        {Kind::LocalAddress, QRegularExpression(QStringLiteral(R"(^local\s+IP address (\S+)$)"))},
        {Kind::RemoteAddress, QRegularExpression(QStringLiteral(R"(^remote IP address (\S+)$)"))},
        {Kind::DnsAddress,
         QRegularExpression(QStringLiteral(R"(^(?:primary|secondary)\s+DNS address (\S+)$)"))},
    }};
    return table;
}

// Ties one pppd exit status to the error code handed on and the text shown with it.
struct ExitRow
{
    int status;
    quint32 error;
    const char* meaning;
};

// pppd's documented exit statuses.
constexpr std::array<ExitRow, 22> kExitRows{{
    {0, RasError::PortDisconnected, "pppd ended before the link was up"},
    {1, RasError::VpnFailed, "pppd hit a fatal error"},
    {2, RasError::NotPermitted,
     "pppd refused to start: it needs root rights (the dial service runs it), or an option "
     "was refused"},
    {3, RasError::PortNotAvailable, "pppd must run as root or be installed setuid root"},
    {4, RasError::PortNotAvailable, "the kernel lacks PPP support"},
    {5, RasError::PortDisconnected, "pppd was told to stop by a signal"},
    {6, RasError::PortNotAvailable, "pppd could not lock the device"},
    {7, RasError::PortNotAvailable, "pppd could not open the device"},
    {8, RasError::VpnFailed, "the connection to the VPN server failed"},
    {9, RasError::VpnFailed, "the pptp command failed"},
    {10, RasError::PppNoProtocols, "the PPP negotiation failed"},
    {11, RasError::VpnFailed, "the server did not authenticate itself"},
    {12, RasError::PortDisconnected, "the link was idle too long"},
    {13, RasError::PortDisconnected, "the connect time limit was reached"},
    {14, RasError::VpnFailed, "the server asked for a callback"},
    {15, RasError::PppNoResponse, "the server stopped answering echo requests"},
    {16, RasError::PortDisconnected, "the server hung up"},
    {17, RasError::PppNoProtocols, "the link is looped back"},
    {18, RasError::VpnFailed, "the init script failed"},
    {19, RasError::AuthenticationFailure, "the server refused the user name or password"},
    {20, RasError::PortDisconnected, "the traffic limit was reached"},
    {21, RasError::VpnFailed, "the caller number was not accepted"},
}};

} // namespace

PppLogEvent parsePppLogLine(QByteArrayView line)
{
    QString text = QString::fromUtf8(line);
    // A leftover carriage return or space would keep the patterns that end in $ from matching.
    while (text.endsWith(u'\r') || text.endsWith(u' '))
        text.chop(1);
    for (const Pattern& p : patterns()) {
        const QRegularExpressionMatch m = p.expression.match(text);
        if (!m.hasMatch())
            continue;
        PppLogEvent event{p.kind, m.captured(1)};
        const bool address = p.kind == PppLogEvent::Kind::LocalAddress ||
                             p.kind == PppLogEvent::Kind::RemoteAddress ||
                             p.kind == PppLogEvent::Kind::DnsAddress;
        const bool interface =
            p.kind == PppLogEvent::Kind::Interface || p.kind == PppLogEvent::Kind::DeviceConnected;
        // A line of the right form with a bad value gives the default event at once; later
        // patterns are not tried.
        if (address && !isIpAddress(event.value))
            return {};
        if (interface && !isPlainInterfaceName(event.value))
            return {};
        return event;
    }
    return {};
}

// Accepts only names that can stand as a single path component: "ppp0" passes, "ppp0/x" and ".."
// do not. Since only ASCII characters get through, 15 characters are also 15 bytes.
bool isPlainInterfaceName(const QString& name)
{
    // the kernel's own limit is 15 bytes
    if (name.isEmpty() || name.size() > 15 || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// The line "xl2tpd[812]: child_handler : pppd exited for call 7 with code 19" gives PppdExited
// with 19. Unlike parsePppLogLine, this trims nothing, so a line with trailing spaces matches no
// pattern.
Xl2tpdLogEvent parseXl2tpdLogLine(QByteArrayView line)
{
    using Kind = Xl2tpdLogEvent::Kind;
    struct XPattern
    {
        Kind kind;
        QRegularExpression expression;
    };
    // whole lines, after the program's own prefix where syslog-style output has one
    static const std::array<XPattern, 4> table{{
        {Kind::PppdExited,
         QRegularExpression(QStringLiteral(
             R"(^(?:xl2tpd\[\d+\]: )?child_handler : pppd exited for call \d+ with code (\d+)$)"))},
        {Kind::PppdKilled,
         QRegularExpression(QStringLiteral(
             R"(^(?:xl2tpd\[\d+\]: )?child_handler : pppd terminated for call \d+ by signal (\d+)$)"))},
        {Kind::TunnelFailed,
         QRegularExpression(QStringLiteral(
             R"(^(?:xl2tpd\[\d+\]: )?Maximum retries exceeded for tunnel \d+\.  Closing\.$)"))},
        {Kind::TunnelFailed, QRegularExpression(QStringLiteral(
                                 R"(^(?:xl2tpd\[\d+\]: )?\w+: maximum retries exceeded\.$)"))},
    }};
    const QString text = QString::fromLatin1(line.data(), line.size());
    for (const XPattern& p : table) {
        const QRegularExpressionMatch m = p.expression.match(text);
        if (!m.hasMatch())
            continue;
        bool ok = true;
        // The tunnel patterns capture nothing and report 0. For the others, toInt clears ok when
        // the digits overflow.
        const int number = m.lastCapturedIndex() >= 1 ? m.captured(1).toInt(&ok) : 0;
        // Exit codes and signal numbers fit in one byte; a line with code 300 falls through to the
        // default event.
        if (ok && number >= 0 && number < 256)
            return {p.kind, number};
    }
    return {};
}

// Expects the raw status from waitpid for a process that has ended, not a plain exit code. Exit
// code 19 arrives as 19 * 256 = 4864 and is unpacked to 19 below; a bare 19 would read as death by
// signal 19.
PppExitOutcome pppExitOutcome(int waitStatus)
{
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // Gives the short name without "SIG", or null for a number it does not know. Signal 15
        // becomes "pppd was ended by signal 15 (SIGTERM)", an unknown one keeps just its number.
        const char* name = ::sigabbrev_np(signal);
        return {RasError::PortDisconnected,
                QStringLiteral("pppd was ended by signal %1%2")
                    .arg(signal)
                    .arg(name ? QStringLiteral(" (SIG%1)").arg(QLatin1String(name)) : QString())};
    }
    const int status = WEXITSTATUS(waitStatus);
    for (const ExitRow& row : kExitRows) {
        if (row.status == status)
            return {row.error, QStringLiteral("%1 (pppd exit status %2)")
                                   .arg(QLatin1String(row.meaning))
                                   .arg(status)};
    }
    // Statuses beyond the table, 22 and up, still yield an error, with the bare number as the only
    // clue.
    return {RasError::VpnFailed, QStringLiteral("pppd ended with exit status %1").arg(status)};
}

} // namespace pxn
