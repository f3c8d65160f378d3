/*
 * Checks that the values set on a TMagRasEdt component arrive in the phone-book entry and the
 * stored credentials. The tests fill the component's public members, call PutAllEntryProps for the
 * entry and PutDialProps for the user name and password, then read the result back through ras,
 * which the component shares with the fixture. The kFlags table pairs component flags with entry
 * fields and drives both the default test and the mapping test. The connect test goes furthest: it
 * also dials the entry and looks at what the dial received.
 */
#include "vpn/TMagRasEdt.h"

#include "support/RasFixture.h"

namespace pxn::test {
namespace {

class TMagRasEdtTest : public RasFixture
{
protected:
    // ras belongs to the base class, so it is already built when this initializer binds the
    // component to it.
    TMagRasEdt edt{ras};

    RasEntryProperties stored(const QString& entry)
    {
        RasEntryProperties p;
        QString why;
        // This has to be EXPECT, because a fatal assertion needs a function that returns void.
        // After a failure the caller still gets p, and its own checks go on.
        EXPECT_EQ(ras.entryProperties(edt.PBLocation, entry, &p, &why), 0u) << why.toStdString();
        return p;
    }

    // Sets only the type, the device type and the server; flags, device name and strategy keep
    // their values. PPPDefault empties LocalPhoneNumber and DeviceType, so this has to be called
    // after it, not before.
    void makeVpnEntry()
    {
        edt.PType = typeVNP;
        edt.DeviceType = QStringLiteral("vpn");
        edt.LocalPhoneNumber = kServer;
    }
};

struct FlagCase
{
    const char* name;
    // Pointers to members let one loop set a flag on the component and read the matching field of
    // the entry. The name only labels failures.
    bool TMagRasEdt::*component;
    bool RasEntryProperties::*entry;
};

// A flag is covered by the loops below only if it has a row here. No two rows may share an entry
// field, or the one-flag-at-a-time test would see two fields set.
const FlagCase kFlags[] = {
    {"bRequireDataEncryption", &TMagRasEdt::bRequireDataEncryption,
     &RasEntryProperties::requireDataEncryption},
    {"bHeaderCompression", &TMagRasEdt::bHeaderCompression,
     &RasEntryProperties::ipHeaderCompression},
    {"bSoftwareCompression", &TMagRasEdt::bSoftwareCompression,
     &RasEntryProperties::softwareCompression},
    {"bRequireEncryptedPassword", &TMagRasEdt::bRequireEncryptedPassword,
     &RasEntryProperties::requireEncryptedPassword},
    {"bRequirePAP", &TMagRasEdt::bRequirePAP, &RasEntryProperties::requirePap},
    {"bRequireCHAP", &TMagRasEdt::bRequireCHAP, &RasEntryProperties::requireChap},
    {"bRequireMsCHAP", &TMagRasEdt::bRequireMsCHAP, &RasEntryProperties::requireMsChap},
    {"bRequireMsCHAP2", &TMagRasEdt::bRequireMsCHAP2, &RasEntryProperties::requireMsChap2},
    {"bRemoteDefaultGateway", &TMagRasEdt::bRemoteDefaultGateway,
     &RasEntryProperties::remoteDefaultGateway},
    {"bNetTCPIP", &TMagRasEdt::bNetTCPIP, &RasEntryProperties::tcpIp},
    {"bPromoteAlternates", &TMagRasEdt::bPromoteAlternates, &RasEntryProperties::promoteAlternates},
    {"bCustom", &TMagRasEdt::bCustom, &RasEntryProperties::customSecurity},
    {"bPreviewUserPw", &TMagRasEdt::bPreviewUserPw, &RasEntryProperties::previewUserPassword},
    {"bPreviewPhoneNumber", &TMagRasEdt::bPreviewPhoneNumber,
     &RasEntryProperties::previewPhoneNumber},
};

TEST_F(TMagRasEdtTest, pppDefaultResetsEveryPropertyAndTheCredentials)
{
    makeVpnEntry();
    edt.DeviceName = QStringLiteral("WAN Miniport (L2TP)");
    edt.VpnStrategy = vpnL2tpOnly;
    edt.EncryptionType = encrypt128bit;
    edt.UserName = QStringLiteral("u");
    edt.Password = QStringLiteral("p");
    // Every flag in the table starts as true, so a flag found false afterwards was cleared by
    // PPPDefault and did not just keep its initial value.
    for (const FlagCase& flag : kFlags)
        edt.*flag.component = true;
    edt.PBLocation = RasPhonebook::AllUsers;

    edt.PPPDefault();

    for (const FlagCase& flag : kFlags) {
        // Comparing member pointers picks out the three of the fourteen rows that must be on after
        // PPPDefault; the other eleven must be off.
        const bool on = flag.component == &TMagRasEdt::bNetTCPIP ||
                        flag.component == &TMagRasEdt::bHeaderCompression ||
                        flag.component == &TMagRasEdt::bRemoteDefaultGateway;
        EXPECT_EQ(edt.*flag.component, on) << flag.name;
    }
    EXPECT_EQ(edt.EncryptionType, encryptOptional);
    EXPECT_EQ(edt.VpnStrategy, vpnDefault);
    EXPECT_TRUE(edt.UserName.isEmpty());
    EXPECT_TRUE(edt.Password.isEmpty());
    EXPECT_TRUE(edt.LocalPhoneNumber.isEmpty());
    EXPECT_TRUE(edt.DeviceName.isEmpty());
    EXPECT_TRUE(edt.DeviceType.isEmpty());
    EXPECT_EQ(edt.PBLocation, RasPhonebook::AllUsers); // a location, not a property
}

TEST_F(TMagRasEdtTest, eachFlagReachesItsOwnEntryProperty)
{
    edt.PBLocation = RasPhonebook::AllUsers;
    // With exactly one flag on, exactly one entry field may be true. This catches a flag that gets
    // lost as well as two flags that are swapped, over 14 writes and 14 x 14 = 196 comparisons.
    for (const FlagCase& flag : kFlags) {
        // Clears the flag that the previous pass turned on; otherwise it would show up in this
        // pass's entry too.
        for (const FlagCase& other : kFlags)
            edt.*other.component = false;
        makeVpnEntry();
        edt.*flag.component = true;
        // Stops the test on failure, because e1 could still hold the entry of the previous pass.
        ASSERT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), 0u);
        const RasEntryProperties p = stored(QStringLiteral("e1"));
        for (const FlagCase& other : kFlags)
            EXPECT_EQ(p.*other.entry, other.entry == flag.entry)
                << flag.name << " set, " << other.name << " read";
    }
}

// The two columns of the connect's entry table: PPTP with strong encryption,
// and every other case.
struct ConnectCase
{
    const char* name;
    QString deviceName;
    RasVpnStrategy strategy;
    bool strong;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name
// instead of as raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class TMagRasEdtConnect : public TMagRasEdtTest, public ::testing::WithParamInterface<ConnectCase>
{
};

TEST_P(TMagRasEdtConnect, theWrittenEntryIsWhatTheDialerDials)
{
    const ConnectCase& c = GetParam();
    // Has to come first, since it resets the device, strategy, encryption and credentials that the
    // next lines fill in. The gateway, TCP/IP and promoteAlternates members are not set
    // afterwards, so the checks on them below see the defaults.
    edt.PPPDefault();
    edt.PBLocation = RasPhonebook::AllUsers;
    edt.DeviceName = c.deviceName;
    edt.VpnStrategy = c.strategy;
    makeVpnEntry();
    edt.bPreviewUserPw = true;
    edt.bPreviewPhoneNumber = true;
    edt.UserName = QStringLiteral("hk02vpn");
    edt.Password = QStringLiteral("Hk02-Pass");
    // A strong case asks for encrypt128bit, which must arrive as StrongestRequired, and turns PAP,
    // CHAP and MS-CHAP off, leaving MS-CHAP v2. In the other cases all four are on and encryption
    // is optional.
    edt.EncryptionType = c.strong ? encrypt128bit : encryptOptional;
    edt.bRequireDataEncryption = true;
    edt.bHeaderCompression = true;
    edt.bRequireEncryptedPassword = true;
    edt.bRequireMsCHAP2 = true;
    edt.bRequirePAP = !c.strong;
    edt.bRequireCHAP = !c.strong;
    edt.bRequireMsCHAP = !c.strong;
    edt.bSoftwareCompression = true;
    edt.bCustom = true;
    ASSERT_EQ(edt.PutAllEntryProps(QStringLiteral("112395742")), 0u);
    // Needs the entry written just before: for an unknown entry PutDialProps returns
    // EntryNotFound.
    ASSERT_EQ(edt.PutDialProps(QStringLiteral("112395742")), 0u);

    // The dial uses the credentials read back from the phone book, not those in edt, so it depends
    // on what PutDialProps really stored.
    RasCredentials creds;
    ASSERT_EQ(ras.credentials(RasPhonebook::AllUsers, QStringLiteral("112395742"), &creds), 0u);
    RasHandle handle = 0;
    ASSERT_EQ(ras.dial(RasPhonebook::AllUsers, QStringLiteral("112395742"), creds, log.notifier(),
                       &handle),
              0u);
    const SimDialRecord record = ras.dialLog().last();
    const RasEntryProperties& p = record.properties;
    EXPECT_EQ(p.type, RasEntryType::Vpn);
    EXPECT_EQ(p.localPhoneNumber, kServer);
    EXPECT_EQ(p.deviceType, QStringLiteral("vpn"));
    EXPECT_EQ(p.deviceName, c.deviceName);
    EXPECT_EQ(p.vpnStrategy, c.strategy);
    EXPECT_EQ(p.encryption, c.strong ? RasEncryption::StrongestRequired : RasEncryption::Optional);
    EXPECT_TRUE(p.requireMsChap2);
    EXPECT_EQ(p.requirePap, !c.strong);
    EXPECT_EQ(p.requireChap, !c.strong);
    EXPECT_EQ(p.requireMsChap, !c.strong);
    EXPECT_TRUE(p.remoteDefaultGateway);
    EXPECT_TRUE(p.tcpIp);
    EXPECT_FALSE(p.promoteAlternates);
    EXPECT_EQ(record.credentials.userName, QStringLiteral("hk02vpn"));
    EXPECT_EQ(record.credentials.password, QStringLiteral("Hk02-Pass"));
}

// The lambda turns the case name into the test's suffix, so names must be unique and made of
// letters and digits. The L2TP row also takes a device name with Chinese characters through the
// whole path.
INSTANTIATE_TEST_SUITE_P(
    EntryTable, TMagRasEdtConnect,
    ::testing::Values(
        ConnectCase{"pptpStrong", QStringLiteral("WAN Miniport (PPTP)"), vpnPptpOnly, true},
        ConnectCase{"pptp", QStringLiteral("WAN Miniport (PPTP)"), vpnPptpOnly, false},
        ConnectCase{"l2tp", QStringLiteral("WAN 微型端口 (L2TP)"), vpnL2tpOnly, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TMagRasEdtTest, aSecondWriteReplacesTheEntry)
{
    edt.PBLocation = RasPhonebook::AllUsers;
    makeVpnEntry();
    edt.bRequirePAP = true;
    ASSERT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), 0u);
    edt.LocalPhoneNumber = QStringLiteral("127.0.0.21");
    // Going from true to false shows that the second write replaces the stored flags and does not
    // merely add to them.
    edt.bRequirePAP = false;
    ASSERT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), 0u);
    const RasEntryProperties p = stored(QStringLiteral("e1"));
    EXPECT_EQ(p.localPhoneNumber, QStringLiteral("127.0.0.21"));
    EXPECT_FALSE(p.requirePap);
}

TEST_F(TMagRasEdtTest, failedWritesGiveTheCodeAndTheReason)
{
    edt.PBLocation = RasPhonebook::AllUsers;
    makeVpnEntry();
    EXPECT_EQ(edt.PutAllEntryProps(QStringLiteral("a/b")), RasError::InvalidName);
    EXPECT_FALSE(edt.LastError().isEmpty());
    EXPECT_EQ(edt.PutDialProps(QStringLiteral("missing")), RasError::EntryNotFound);
    EXPECT_TRUE(edt.LastError().contains(QStringLiteral("missing")));

    edt.LocalPhoneNumber.clear();
    EXPECT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), RasError::InvalidParameter);

    // Puts the server back, so that the next refusal comes from the injected fault and not from
    // the empty number.
    makeVpnEntry();
    ras.setFault(SimRasCall::WriteEntry, RasError::CannotWritePhonebook);
    EXPECT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), RasError::CannotWritePhonebook);
    // Zero removes the fault. The write that follows must empty the LastError left by the failures
    // above, and it creates e1, so the credentials fault is then met on an existing entry.
    ras.setFault(SimRasCall::WriteEntry, 0);
    ASSERT_EQ(edt.PutAllEntryProps(QStringLiteral("e1")), 0u);
    EXPECT_TRUE(edt.LastError().isEmpty());
    ras.setFault(SimRasCall::WriteCredentials, RasError::CannotWritePhonebook);
    EXPECT_EQ(edt.PutDialProps(QStringLiteral("e1")), RasError::CannotWritePhonebook);
}

} // namespace
} // namespace pxn::test
