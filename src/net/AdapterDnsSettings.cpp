/*
 * Finds an adapter by searching the text lines of ListAdapters, then reads or sets its DNS servers
 * through the context's adapterDns. Both searches match on a later line of an adapter's block and
 * step back to its name line. getlocaldns() puts the servers it finds into the client state;
 * setlocaldns() and setvpndns() share write() and then mark the state as modified.
 */
#include "net/AdapterDnsSettings.h"

#include "net/IpListings.h"
#include "platform/AdapterDns.h"
#include "platform/Ras.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"
#include "shell/SplitRule.h"
#include "shell/TextFunctions.h"

#include <stdexcept>

namespace pxn {

namespace {

const QString kBackToDhcp = QStringLiteral("aa");

} // namespace

AdapterDnsSettings::AdapterDnsSettings(AppContext& context, const Tmyrouters& routerlist)
    : m_context(context), m_routerlist(routerlist)
{
}

bool AdapterDnsSettings::firstCheckFails() const
{
    return m_routerlist.isEmpty() || m_routerlist.first().destionation.isEmpty();
}

QString AdapterDnsSettings::localAdapter() const
{
    if (!m_context.ipHelper || m_routerlist.isEmpty())
        return {};
    const QString gateway = m_routerlist.first().gateway;
    // an empty gateway (the route table was not read) would match the first
    // adapter without one, often the loopback
    if (gateway.isEmpty())
        return {};
    QStringList lines;
    ListAdapters(*m_context.ipHelper, m_context.adapterDns, lines);
    // The gateway is the fifth field of the detail line, which directly follows the name line;
    // hence the start at 1 and the step back by one. The column is padded, so blanks go before the
    // comparison.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (removeblanks(splitSlots<5>(lines.at(i), kListingSeparator)[5]) == gateway)
            return splitSlots<5>(lines.at(i - 1), kListingSeparator)[1];
    }
    return {};
}

QString AdapterDnsSettings::vpnAdapter() const
{
    if (!m_context.ipHelper)
        return {};
    const QString clientAddress = rasTunnelAddress(m_context.ras, m_context.state.RasConnHandle);
    if (clientAddress.isEmpty())
        return {};
    QStringList lines;
    ListAdapters(*m_context.ipHelper, m_context.adapterDns, lines);
    // The address line is the third of its block, two below the name. Its text up to the first
    // separator holds the count and the first address with its mask, so further addresses are not
    // looked at.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString field = removeblanks(splitSlots<5>(lines.at(i), kListingSeparator)[1]);
        if (field.contains(clientAddress, Qt::CaseInsensitive))
            return splitSlots<5>(lines.at(i - 2), kListingSeparator)[1];
    }
    return {};
}

void AdapterDnsSettings::getlocaldns()
{
    if (firstCheckFails() || !m_context.adapterDns)
        return;
    const QString adapter = localAdapter();
    if (adapter.isEmpty())
        return;
    AdapterDnsServers servers;
    QString why;
    if (!m_context.adapterDns->read(adapter, &servers, &why)) {
        qCInfo(lcNet) << "DNS servers of" << adapter << "not read:" << why;
        return;
    }
    ClientState& state = m_context.state;
    // Servers set by hand win and give kind "2". Without any, the DHCP list is taken with kind
    // "3", even when that list is empty too.
    state.LocalDnsServers = servers.manual.join(QLatin1Char(','));
    state.LocalDnsKind = QStringLiteral("2");
    if (state.LocalDnsServers.isEmpty()) {
        state.LocalDnsServers = servers.dhcp.join(QLatin1Char(','));
        state.LocalDnsKind = QStringLiteral("3");
    }
}

void AdapterDnsSettings::write(const QString& adapter, const QString& dnsipgroup)
{
    if (adapter.isEmpty() || !m_context.adapterDns)
        return;
    // The marker becomes an empty server list. Empty parts are dropped, so a doubled or trailing
    // comma adds no server.
    const QStringList servers = dnsipgroup == kBackToDhcp
                                    ? QStringList()
                                    : dnsipgroup.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QString why;
    if (!m_context.adapterDns->setServers(adapter, servers, &why)) {
        qCInfo(lcNet) << "DNS servers of" << adapter << "not set:" << why;
        throw std::runtime_error(why.toStdString());
    }
}

void AdapterDnsSettings::setlocaldns(const QString& dnsipgroup)
{
    if (firstCheckFails())
        return;
    write(localAdapter(), dnsipgroup);
    // Not reached when write() throws, so a failed write leaves the mark as it was.
    m_context.state.DnsModified = QStringLiteral("2");
}

void AdapterDnsSettings::setvpndns(const QString& dnsipgroup)
{
    if (firstCheckFails())
        return;
    write(vpnAdapter(), dnsipgroup);
    m_context.state.DnsModified = QStringLiteral("2");
}

} // namespace pxn
