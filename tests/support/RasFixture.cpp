/*
 * Gives dial tests short steps for scripting a server, writing its phonebook entry, dialing it and
 * reading the status, with a failed step reported as a test failure.
 */
#include "support/RasFixture.h"

namespace pxn::test {

RasEntryProperties vpnEntry(const QString& server)
{
    RasEntryProperties p;
    p.type = RasEntryType::Vpn;
    p.localPhoneNumber = server;
    p.deviceType = QStringLiteral("vpn");
    p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
    p.vpnStrategy = RasVpnStrategy::PptpOnly;
    p.tcpIp = true;
    p.remoteDefaultGateway = true;
    return p;
}

void RasFixture::playFor(const QString& server, const SimRasScenario& scenario)
{
    // Replaces an earlier scenario for the same server and keeps those of others, as the whole
    // script is handed over again.
    script.byServer.insert(server, scenario);
    ras.setScript(script);
}

void RasFixture::addEntry(const QString& entry, const QString& server)
{
    QString why;
    // ASSERT_EQ returns from this helper only, so dialServer() still goes on to dial after a
    // failure here.
    ASSERT_EQ(ras.setEntryProperties(RasPhonebook::AllUsers, entry, vpnEntry(server), &why), 0u)
        << why.toStdString();
}

RasHandle RasFixture::dialServer(const QString& entry, const QString& server)
{
    addEntry(entry, server);
    RasHandle handle = 0;
    QString why;
    const quint32 code = ras.dial(RasPhonebook::AllUsers, entry, {}, log.notifier(), &handle, &why);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(code, 0u) << why.toStdString();
    EXPECT_NE(handle, 0u);
    return handle;
}

RasConnectionStatus RasFixture::status(RasHandle handle)
{
    RasConnectionStatus s;
    QString why;
    EXPECT_EQ(ras.connectionStatus(handle, &s, &why), 0u) << why.toStdString();
    return s;
}

} // namespace pxn::test
