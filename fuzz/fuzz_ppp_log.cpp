// pppd's log lines: an interface name is always safe as a path component, an
// address always a real address, a line without an event carries no value,
// and the line pppd writes for an event gives that event back. Every exit
// status has a dial-up error and a reason. The same bytes as a line of xl2tpd's
// output: an event's number fits a status or signal, and the line xl2tpd
// writes for it gives it back.
#include "FuzzCheck.h"
#include "platform/linux/PppLog.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/wait.h>

using namespace pxn;
using Kind = PppLogEvent::Kind;

namespace {

bool isAddress(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    unsigned char out[16];
    return inet_pton(AF_INET, latin.constData(), out) == 1 ||
           inet_pton(AF_INET6, latin.constData(), out) == 1;
}

QByteArray lineOf(const PppLogEvent& event)
{
    const QByteArray value = event.value.toUtf8();
    switch (event.kind) {
    case Kind::Interface:
        return "Using interface " + value;
    case Kind::DeviceConnected:
        return "Connect: " + value + " <--> /dev/pts/3";
    case Kind::AuthSucceeded:
        return value + " authentication succeeded";
    case Kind::AuthFailed:
        return value + " authentication failed";
    case Kind::LocalAddress:
        return "local  IP address " + value;
    case Kind::RemoteAddress:
        return "remote IP address " + value;
    case Kind::DnsAddress:
        return "primary   DNS address " + value;
    case Kind::None:
        break;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PppLogEvent event = parsePppLogLine(fuzz::bytes(data, size));
    switch (event.kind) {
    case Kind::None:
        FUZZ_CHECK(event.value.isEmpty());
        break;
    case Kind::Interface:
    case Kind::DeviceConnected:
        FUZZ_CHECK(isPlainInterfaceName(event.value));
        break;
    case Kind::LocalAddress:
    case Kind::RemoteAddress:
    case Kind::DnsAddress:
        FUZZ_CHECK(isAddress(event.value));
        break;
    case Kind::AuthSucceeded:
    case Kind::AuthFailed:
        FUZZ_CHECK(!event.value.isEmpty() && !event.value.contains(QLatin1Char(' ')));
        break;
    }
    if (event.kind != Kind::None)
        FUZZ_CHECK(parsePppLogLine(lineOf(event)) == event);

    const Xl2tpdLogEvent xl2tpd = parseXl2tpdLogLine(fuzz::bytes(data, size));
    using XKind = Xl2tpdLogEvent::Kind;
    FUZZ_CHECK(xl2tpd.number >= 0 && xl2tpd.number < 256);
    if (xl2tpd.kind == XKind::None || xl2tpd.kind == XKind::TunnelFailed)
        FUZZ_CHECK(xl2tpd.number == 0);
    if (xl2tpd.kind == XKind::PppdExited) {
        const QByteArray line = "child_handler : pppd exited for call 3 with code " +
                                QByteArray::number(xl2tpd.number);
        FUZZ_CHECK(parseXl2tpdLogLine(line) == xl2tpd);
    }

    if (size >= sizeof(int)) {
        int status = 0;
        std::memcpy(&status, data, sizeof status);
        const PppExitOutcome outcome = pppExitOutcome(status);
        FUZZ_CHECK(outcome.error != 0 && !outcome.why.isEmpty());
    }
    return 0;
}
