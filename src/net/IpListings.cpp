/*
 * Turns the IP helper's route, ARP and adapter tables into text lines. Each listing function
 * clears the caller's list, reads its table and adds either one line of explanation (failed read,
 * empty table) or the formatted rows; the small functions before them supply the words for numeric
 * codes. SplitRoutes and AdapterDnsSettings split these lines again and pick fields by position,
 * so a changed column or line order breaks their searches.
 */
#include "net/IpListings.h"

#include "net/IpText.h"
#include "platform/AdapterDns.h"
#include "platform/IpHelper.h"

namespace pxn {

namespace {

const char* routeTypeName(quint32 type)
{
    // Indexed by the type code: 3 gives "direct", and 5 or more falls back to "other".
    static const char* const names[] = {"other", "other", "invalid", "direct", "indir"};
    return type < 5 ? names[type] : names[0];
}

const char* routeProtocolName(quint32 protocol)
{
    // Nineteen names for the codes 0 to 18; the bound in the return line has to change together
    // with the table.
    static const char* const names[] = {"???",   "other", "local", "mgmt",  "icmp",
                                        "egp",   "ggp",   "hello", "rip",   "is_is",
                                        "es_is", "cisco", "bbn",   "ospf",  "bgp",
                                        "???",   "???",   "dhcp",  "???"};
    return protocol < 19 ? names[protocol] : names[0];
}

const char* arpTypeName(quint32 type)
{
    switch (type) {
    case ArpType::Other:
        return "other";
    case ArpType::Invalid:
        return "invalid";
    case ArpType::Dynamic:
        return "dynamic";
    case ArpType::Static:
        return "static";
    default:
        return "";
    }
}

const char* adapterTypeName(quint32 type)
{
    switch (type) {
    case 6:
        return "ETHER";
    case 23:
        return "PPP";
    case 24:
        return "LOOPBK";
    case 71:
        return "WLAN";
    case 131:
        return "TUNNEL";
    default:
        return "OTHER";
    }
}

const char* operStatusName(quint32 status)
{
    // The codes 0 and 4 and those from 8 up read "UNKNOWN".
    static const char* const names[] = {"UNKNOWN", "UP",      "DOWN",       "TESTING",
                                        "UNKNOWN", "DORMANT", "NOT PRESENT", "LOWER LAYER DOWN"};
    return status < 8 ? names[status] : names[0];
}

// Returns the bytes by value, so the caller's constData() stays valid until its whole expression
// ends. An empty list gives an empty field, and the column remains in place.
QByteArray first(const QStringList& list)
{
    return list.isEmpty() ? QByteArray() : list.first().toLatin1();
}

QString physicalAddressText(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("00-00-00-00-00-00");
    QStringList parts;
    // Where char is signed, a byte above 0x7f would be a negative number without the cast. The
    // byte 0x0a gives "0A".
    for (const char byte : bytes)
        parts << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

} // namespace

void ListRouteTable(IpHelper& ipHelper, QStringList& lines)
{
    lines.clear();
    QList<RouteRow> rows;
    QString why;
    if (!ipHelper.routeTable(&rows, &why)) {
        lines << why;
        return;
    }
    if (rows.isEmpty()) {
        lines << QStringLiteral("no entries.");
        return;
    }
    for (RouteRow row : rows) {
        // Codes beyond the name tables count as 0, on a copy of the row; the name functions would
        // fall back to the same words.
        if (row.type > 4)
            row.type = 0;
        if (row.protocol > 18)
            row.protocol = 0;
        // IpToText already fills 15 characters: four groups of three and three dots. The interface
        // index is hexadecimal here, so 11 is written as 0000000b. The blanks inside the fields
        // are why callers strip them before comparing.
        lines << QString::asprintf("%15s|%15s|%15s|%8.8x|%7s|   %5.5d|    %7s|        %2.2d",
                                   IpToText(row.destination).toLatin1().constData(),
                                   IpToText(row.mask).toLatin1().constData(),
                                   IpToText(row.nextHop).toLatin1().constData(),
                                   row.interfaceIndex, routeTypeName(row.type),
                                   int(row.nextHopAs), routeProtocolName(row.protocol),
                                   int(row.metric1));
    }
}

void ListArpTable(IpHelper& ipHelper, QStringList& lines)
{
    lines.clear();
    QList<ArpRow> rows;
    QString why;
    if (!ipHelper.arpTable(&rows, &why)) {
        lines << why;
        return;
    }
    if (rows.isEmpty()) {
        lines << QStringLiteral(" ARP-cache empty.");
        return;
    }
    for (const ArpRow& row : rows) {
        // SplitRoutes::gatewayInterface() finds the gateway in the third field and reads the first
        // back in base 16: index 26 is written as 1A.
        lines << QString::asprintf("%8X | %12s | %16s| %10s", row.interfaceIndex,
                                   physicalAddressText(row.physicalAddress).toLatin1().constData(),
                                   IpToText(row.address).toLatin1().constData(),
                                   arpTypeName(row.type));
    }
}

void ListAdapters(IpHelper& ipHelper, AdapterDns* dns, QStringList& lines)
{
    lines.clear();
    QList<AdapterInfo> adapters;
    QString why;
    if (!ipHelper.adapters(&adapters, &why)) {
        lines << why;
        return;
    }
    if (adapters.isEmpty()) {
        lines << QStringLiteral("no entries.");
        return;
    }
    for (const AdapterInfo& adapter : adapters) {
        QStringList dnsServers = adapter.dnsServers;
        AdapterDnsServers configured;
        // Asked only when the IP helper lists no servers; those set by hand go before those from
        // DHCP. Without dns, or after a failed read, the field stays empty.
        if (dnsServers.isEmpty() && dns && dns->read(adapter.name, &configured, nullptr))
            dnsServers = configured.manual.isEmpty() ? configured.dhcp : configured.manual;
        // The name line has to come first: localAdapter() steps back to it from the detail line,
        // vpnAdapter() from the address line.
        lines << adapter.name + QLatin1Char('|') + adapter.description + QLatin1Char('|') +
                     adapter.friendlyName;
        lines << QString::asprintf(
            "%8.8x|%-6s|%16s|%2d|%16s|%16s|%16s|%16s|%-30s", adapter.index,
            adapterTypeName(adapter.type), adapter.macAddress.toLatin1().constData(),
            int(adapter.dhcpEnabled), first(adapter.gateways).constData(),
            first(adapter.dhcpServers).constData(), first(adapter.winsServers).constData(),
            first(dnsServers).constData(), operStatusName(adapter.operStatus));
        // An adapter without addresses gets no such line, so a block has three or four lines and
        // cannot be walked with a fixed stride.
        if (!adapter.addresses.isEmpty()) {
            QString line = QString::number(adapter.addresses.size()) +
                           QStringLiteral(" IP Addresse(s): ");
            // value() gives an empty mask when there are fewer masks than addresses, where at()
            // would be out of range.
            for (qsizetype i = 0; i < adapter.addresses.size(); ++i)
                line += adapter.addresses.at(i) + QLatin1Char('/') + adapter.masks.value(i) +
                        QStringLiteral(" | ");
            lines << line;
        }
        lines << QStringLiteral("  ");
    }
}

} // namespace pxn
