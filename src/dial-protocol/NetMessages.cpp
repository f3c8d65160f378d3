/*
 * Writes routes, ARP rows, adapters and DNS servers into a Message's fields and reads them back. A
 * list is stored as "count" plus numbered keys, and since the lists share "count", a message can
 * hold just one of them. Numbers and texts are packed into comma-separated values in which
 * position alone gives the meaning, so each put function and its take function must change
 * together. When reading a list, an item whose packed numbers do not have the expected shape is
 * left out and the rest are kept.
 */
#include "dial-protocol/NetMessages.h"

namespace pxn::dial {

namespace {

// Bounds the reading loops, whatever number a message claims in "count".
constexpr quint64 kMaxItems = 4096;

// Adds the dash itself, so callers pass the bare name: "route" and 3 give "route-3".
QByteArray numbered(const char* key, qsizetype i)
{
    return QByteArray(key) + '-' + QByteArray::number(i);
}

// A missing or unreadable count is taken as 0, which makes the list empty.
quint64 countOf(const Message& message)
{
    return std::min(message.number("count").value_or(0), kMaxItems);
}

// Commas inside a text are not escaped, so the texts must not contain one. The percent-encoding in
// encode() does not help, as parse() has undone it before split() runs.
QByteArray joined(const QStringList& texts)
{
    return texts.join(u',').toUtf8();
}

QStringList split(const QByteArray& value)
{
    // Splitting an empty string would give a list holding one empty text, not an empty list.
    return value.isEmpty() ? QStringList() : QString::fromUtf8(value).split(u',');
}

// All or nothing: a single bad part empties the result, so callers need only compare the size. An
// empty value splits into one empty part, which is no number, and so ends the same way.
QList<quint32> numbers(const QByteArray& value)
{
    QList<quint32> out;
    for (const QByteArray& part : value.split(',')) {
        bool ok = false;
        const quint32 n = part.toUInt(&ok);
        if (!ok)
            return {};
        out << n;
    }
    return out;
}

// Each value goes through quint32, matching what numbers() can read back: 2, 7 and 4 become
// "2,7,4".
template <typename... N> QByteArray numberList(N... values)
{
    QByteArray out;
    for (const quint32 v : {quint32(values)...})
        out += (out.isEmpty() ? "" : ",") + QByteArray::number(v);
    return out;
}

} // namespace

// The order of these fourteen numbers is the wire format, and takeRoute() hands them to RouteRow
// in the same order.
void putRoute(Message& message, const QByteArray& key, const RouteRow& r)
{
    message.set(key, numberList(r.destination, r.mask, r.policy, r.nextHop, r.interfaceIndex,
                                r.type, r.protocol, r.age, r.nextHopAs, r.metric1, r.metric2,
                                r.metric3, r.metric4, r.metric5));
}

bool takeRoute(const Message& message, const QByteArray& key, RouteRow* r)
{
    const QList<quint32> n = numbers(message.value(key));
    // A missing field and one with a bad number both arrive here as an empty list. *r is left as
    // it was.
    if (n.size() != 14)
        return false;
    *r = {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13]};
    return true;
}

void putRoutes(Message& message, const QList<RouteRow>& rows)
{
    message.set("count", quint64(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        putRoute(message, numbered("route", i), rows[i]);
}

QList<RouteRow> takeRoutes(const Message& message)
{
    QList<RouteRow> rows;
    for (quint64 i = 0; i < countOf(message); ++i) {
        RouteRow r;
        // A row that cannot be read is skipped, so the result may be shorter than "count" and
        // later rows move up.
        if (takeRoute(message, numbered("route", qsizetype(i)), &r))
            rows << r;
    }
    return rows;
}

void putArpRows(Message& message, const QList<ArpRow>& rows)
{
    message.set("count", quint64(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ArpRow& r = rows[i];
        // Hex digits contain no comma, so the value always splits into four parts. With an empty
        // physical address, 2, 10 and 4 give "2,10,4,", whose last part is simply empty.
        message.set(numbered("arp", i), numberList(r.interfaceIndex, r.address, r.type) + ',' +
                                            r.physicalAddress.toHex());
    }
}

QList<ArpRow> takeArpRows(const Message& message)
{
    QList<ArpRow> rows;
    for (quint64 i = 0; i < countOf(message); ++i) {
        const QList<QByteArray> parts = message.value(numbered("arp", qsizetype(i))).split(',');
        if (parts.size() != 4)
            continue;
        // The physical address travels last but is the second member of ArpRow, hence the jump
        // from part 0 to part 3.
        rows << ArpRow{parts[0].toUInt(), QByteArray::fromHex(parts[3]), parts[1].toUInt(),
                       parts[2].toUInt()};
    }
    return rows;
}

// Each adapter takes eleven fields. With kMaxFields at 4096, parse() accepts 372 adapters at most:
// 4092 fields, and "count" besides.
void putAdapters(Message& message, const QList<AdapterInfo>& adapters)
{
    message.set("count", quint64(adapters.size()));
    for (qsizetype i = 0; i < adapters.size(); ++i) {
        const AdapterInfo& a = adapters[i];
        message.set(numbered("name", qsizetype(i)), a.name);
        message.set(numbered("description", qsizetype(i)), a.description);
        message.set(numbered("friendly-name", qsizetype(i)), a.friendlyName);
        message.set(numbered("mac", qsizetype(i)), a.macAddress);
        // These four share one field, and takeAdapters() uses it to decide whether the adapter is
        // there at all.
        message.set(numbered("numbers", qsizetype(i)),
                    numberList(a.index, a.type, a.dhcpEnabled, a.operStatus));
        message.set(numbered("gateways", qsizetype(i)), joined(a.gateways));
        message.set(numbered("dhcp-servers", qsizetype(i)), joined(a.dhcpServers));
        message.set(numbered("wins-servers", qsizetype(i)), joined(a.winsServers));
        message.set(numbered("dns-servers", qsizetype(i)), joined(a.dnsServers));
        message.set(numbered("addresses", qsizetype(i)), joined(a.addresses));
        message.set(numbered("masks", qsizetype(i)), joined(a.masks));
    }
}

QList<AdapterInfo> takeAdapters(const Message& message)
{
    QList<AdapterInfo> adapters;
    for (quint64 i = 0; i < countOf(message); ++i) {
        const QList<quint32> numbersOf = numbers(message.value(numbered("numbers", qsizetype(i))));
        // Only the numbers are required. A missing text or list further down just leaves that
        // member empty.
        if (numbersOf.size() != 4)
            continue;
        AdapterInfo a;
        a.name = message.text(numbered("name", qsizetype(i)));
        a.description = message.text(numbered("description", qsizetype(i)));
        a.friendlyName = message.text(numbered("friendly-name", qsizetype(i)));
        a.macAddress = message.text(numbered("mac", qsizetype(i)));
        a.index = numbersOf[0];
        a.type = numbersOf[1];
        a.dhcpEnabled = numbersOf[2];
        a.operStatus = numbersOf[3];
        a.gateways = split(message.value(numbered("gateways", qsizetype(i))));
        a.dhcpServers = split(message.value(numbered("dhcp-servers", qsizetype(i))));
        a.winsServers = split(message.value(numbered("wins-servers", qsizetype(i))));
        a.dnsServers = split(message.value(numbered("dns-servers", qsizetype(i))));
        a.addresses = split(message.value(numbered("addresses", qsizetype(i))));
        a.masks = split(message.value(numbered("masks", qsizetype(i))));
        adapters << a;
    }
    return adapters;
}

// Two fixed keys and no "count", so an adapter without servers is sent as two empty values and
// read back as two empty lists.
void putDnsServers(Message& message, const AdapterDnsServers& servers)
{
    message.set("manual", joined(servers.manual));
    message.set("dhcp", joined(servers.dhcp));
}

AdapterDnsServers takeDnsServers(const Message& message)
{
    return {split(message.value("manual")), split(message.value("dhcp"))};
}

} // namespace pxn::dial
