/*
 * Builds a list of routes as text and applies it to the system's route table. setglobalroute() or
 * loadrouterlist() fills routerlist, addroutes() creates a table row for each used entry, and
 * delroutes() deletes the rows that match. The rows created are also kept in m_record, so that
 * they can be removed after a crash or after the list has changed.
 */
#include "net/SplitRoutes.h"

#include "net/IpListings.h"
#include "net/IpText.h"
#include "platform/IpHelper.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"
#include "shell/SplitRule.h"
#include "shell/TextFunctions.h"

namespace pxn {

SplitRoutes::SplitRoutes(AppContext& context, QString recordPath)
    : routerlist(kEntries), m_context(context), m_record(std::move(recordPath))
{
}

void SplitRoutes::clearDestinations()
{
    // An empty destination marks an unused slot for the other methods; mask and gateway keep their
    // old text.
    for (Tmyrouter& entry : routerlist)
        entry.destionation.clear();
}

QString SplitRoutes::localGateway() const
{
    if (!m_context.ipHelper)
        return {};
    QStringList lines;
    ListRouteTable(*m_context.ipHelper, lines);
    if (lines.isEmpty())
        return {};
    // The listing is sorted by destination, so a default route, with destination 0, stands first;
    // its third field is the next hop. A message in place of rows has no such field and gives an
    // empty gateway.
    return removeblanks(splitSlots<10>(lines.first(), kListingSeparator)[3]);
}

quint32 SplitRoutes::gatewayInterface(const QString& gateway) const
{
    if (!m_context.ipHelper)
        return kUnknownInterface;
    QStringList lines;
    ListArpTable(*m_context.ipHelper, lines);
    for (const QString& line : lines) {
        const TextSlots<5> fields = splitSlots<5>(line, kListingSeparator);
        if (removeblanks(fields[3]) != gateway)
            continue;
        bool ok = false;
        // ListArpTable writes the index in hexadecimal: "1A" has to become 26.
        const quint32 index = removeblanks(fields[1]).trimmed().toUInt(&ok, 16);
        return ok ? index : kUnknownInterface;
    }
    return kUnknownInterface;
}

void SplitRoutes::setglobalroute()
{
    clearDestinations();
    // The mask of all ones limits this route to the one bypass address.
    routerlist[0] = {m_context.state.BypassRouteAddress, QStringLiteral("255.255.255.255"),
                     localGateway()};
}

void SplitRoutes::loadrouterlist(const QString& mode)
{
    if (mode.isEmpty())
        return;
    clearDestinations();
    // The global mode, compared in the current language, ends with the list cleared, so
    // addroutes() then adds nothing.
    if (mode == m_context.texts()(QStringLiteral("全局加速"), QStringLiteral("global")))
        return;
    const QString gateway = localGateway();
    const QList<LineCatalogue::ResolvedLine> entries = RouteCatalogue.resolvedLines(mode);
    // Entries beyond kEntries are ignored, as routerlist is created with that many slots. A record
    // without destination or mask leaves its slot unused, so used slots need not be adjacent.
    for (qsizetype k = 0; k < entries.size() && k < kEntries; ++k) {
        const TextSlots<10> fields = splitSlots<10>(entries.at(k).record, kListingSeparator);
        if (!fields[1].isEmpty() && !fields[2].isEmpty())
            routerlist[k] = {fields[1], fields[2], gateway};
    }
}

void SplitRoutes::addroutes()
{
    IpHelper* ipHelper = m_context.ipHelper;
    if (!ipHelper)
        return;
    QList<RouteRow> table;
    QString why;
    // Supplies the fields that are not set below, from the table's first row, or as defaults when
    // the table is empty or unread.
    RouteRow templ;
    if (ipHelper->routeTable(&table, &why)) {
        if (!table.isEmpty())
            templ = table.first();
    } else {
        qCInfo(lcNet) << "route table not read, an empty template serves:" << why;
    }
    // The first slot decides for the whole list: while it is empty, later ones are not added
    // either.
    if (routerlist.first().destionation.isEmpty())
        return;
    // One interface serves all rows, since loadrouterlist() gives its entries the same gateway.
    const quint32 interfaceIndex = gatewayInterface(routerlist.first().gateway);

    QList<RouteRow> planned;
    for (const Tmyrouter& entry : std::as_const(routerlist)) {
        if (entry.destionation.isEmpty())
            continue;
        RouteRow row = templ;
        row.destination = TextToIp(entry.destionation);
        row.mask = TextToIp(entry.mask);
        row.nextHop = TextToIp(entry.gateway);
        row.interfaceIndex = interfaceIndex;
        planned << row;
    }
    // recorded before the change, so a crash in between still finds them
    QList<RouteRow> recorded = m_record.load();
    if (!m_record.store(recorded + planned, &why))
        qCInfo(lcNet) << "no crash record of the routes:" << why;
    for (const RouteRow& row : std::as_const(planned)) {
        if (ipHelper->createRoute(row, &why))
            recorded << row;
        else
            qCInfo(lcNet) << "route not added:" << why;
    }
    // Now without the rows the system refused: with 2 recorded before, 3 planned and 1 refused,
    // the first store holds 5 rows and this one 4.
    if (!m_record.store(recorded, &why))
        qCInfo(lcNet) << "crash record of the routes not updated:" << why;
}

void SplitRoutes::delroutes()
{
    IpHelper* ipHelper = m_context.ipHelper;
    if (!ipHelper)
        return;
    QList<RouteRow> table;
    QString why;
    if (!ipHelper->routeTable(&table, &why)) {
        qCInfo(lcNet) << "routes not removed, the table was not read:" << why;
        // The record stays untouched, so a later call can still remove its routes.
        return;
    }
    // Destination and mask both: an entry that does not read as an address
    // would otherwise stand for 0.0.0.0 and take every default route with it.
    QList<std::pair<quint32, quint32>> listed;
    for (const Tmyrouter& entry : std::as_const(routerlist)) {
        if (entry.destionation.isEmpty())
            continue;
        const std::optional<quint32> destination = parseDottedIpv4(entry.destionation);
        const std::optional<quint32> mask = parseDottedIpv4(entry.mask);
        if (destination && mask)
            listed.append({*destination, *mask});
        else
            qCInfo(lcNet) << "route entry skipped, not an address:" << entry.destionation
                          << entry.mask;
    }
    for (RouteRow row : std::as_const(table)) {
        if (row.type > 4)
            row.type = 0;
        if (row.protocol > 18)
            row.protocol = 0;
        // Next hop and interface are not compared here. deleteRoute() runs only for listed rows,
        // and the message follows only its failure.
        if (listed.contains(std::pair(row.destination, row.mask)) &&
            !ipHelper->deleteRoute(row, &why))
            qCInfo(lcNet) << "route not removed:" << why;
    }
    // Takes the recorded routes that the list no longer names. It reads the table afresh, so rows
    // just deleted count as gone.
    removeRecorded();
}

void SplitRoutes::removeLeftovers()
{
    // removeRecorded() uses the IP helper without a check of its own; its callers have to make it.
    if (m_context.ipHelper)
        removeRecorded();
}

// Whatever this client added and is still in the table goes, also when the
// route list changed in between; the record is then empty.
void SplitRoutes::removeRecorded()
{
    const QList<RouteRow> recorded = m_record.load();
    if (recorded.isEmpty())
        return;
    QList<RouteRow> table;
    QString why;
    QList<RouteRow> kept;
    if (!m_context.ipHelper->routeTable(&table, &why)) {
        qCInfo(lcNet) << "recorded routes not checked:" << why;
        return;
    }
    // Compares exactly the five fields RouteRecord keeps; the others hold no stored value in a
    // loaded row.
    const auto same = [](const RouteRow& a, const RouteRow& b) {
        return a.destination == b.destination && a.mask == b.mask && a.nextHop == b.nextHop &&
               a.interfaceIndex == b.interfaceIndex && a.metric1 == b.metric1;
    };
    for (const RouteRow& row : recorded) {
        const bool present = std::any_of(table.cbegin(), table.cend(),
                                         [&](const RouteRow& r) { return same(r, row); });
        // A route that is no longer in the table drops out of the record; one that could not be
        // deleted stays for the next attempt.
        if (present && !m_context.ipHelper->deleteRoute(row, &why)) {
            qCInfo(lcNet) << "recorded route not removed:" << why;
            kept << row;
        }
    }
    if (!m_record.store(kept, &why))
        qCInfo(lcNet) << "crash record of the routes not updated:" << why;
}

} // namespace pxn
