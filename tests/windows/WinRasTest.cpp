// The RAS contract on the Windows dialer over the stand-in rasapi32.dll, which
// this program loads in place of the system's (it lies beside it and the test
// runs with WINEDLLOVERRIDES=rasapi32=n), and what only this dialer has: the
// entry as RAS stores it, structure sizes RAS refuses, the stand-in RAS gives
// for a stored password, handles for connections dialled elsewhere.

#include "platform/windows/WinRas.h"

#include "platform/RasContract.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <vector>

// clang-format off
#include <windows.h>
#include <ras.h>
#include <raserror.h>
// clang-format on

namespace pxn {
namespace {

using test::eventually;
using test::Play;
using test::RasRecorder;

const wchar_t kPlay[] = L"PXN_STANDIN_RAS_PLAY";
const wchar_t kVersion[] = L"PXN_STANDIN_RAS_VERSION";

// The stand-in's own call: found only when the rasapi32.dll this program
// loaded is the stand-in.
using LastDialFunction = DWORD(WINAPI*)(LPRASDIALPARAMSW);
LastDialFunction standinLastDial()
{
    const HMODULE ras = GetModuleHandleW(L"rasapi32.dll");
    if (!ras)
        return nullptr;
    return reinterpret_cast<LastDialFunction>(
        reinterpret_cast<void*>(GetProcAddress(ras, "PxnStandinLastDial")));
}

QString lastDialPassword()
{
    RASDIALPARAMSW params{};
    params.dwSize = sizeof params;
    const LastDialFunction lastDial = standinLastDial();
    if (!lastDial || lastDial(&params) != ERROR_SUCCESS)
        return QStringLiteral("(no dial)");
    return QString::fromWCharArray(params.szPassword);
}

// Every connection RAS has, hung up and gone, so a test starts with none.
void hangUpEverything()
{
    std::vector<RASCONNW> list(16);
    list[0].dwSize = sizeof(RASCONNW);
    DWORD bytes = DWORD(list.size() * sizeof(RASCONNW));
    DWORD count = 0;
    if (RasEnumConnectionsW(list.data(), &bytes, &count) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < count; ++i)
        RasHangUpW(list[i].hrasconn);
    for (DWORD i = 0; i < count; ++i) {
        EXPECT_TRUE(eventually([&] {
            RASCONNSTATUSW status{};
            status.dwSize = sizeof status;
            return RasGetConnectStatusW(list[i].hrasconn, &status) == ERROR_INVALID_HANDLE;
        }));
    }
}

class WinBackend final : public test::RasBackend
{
public:
    WinBackend()
    {
        EXPECT_NE(standinLastDial(), nullptr)
            << "rasapi32.dll is not the stand-in: run with WINEDLLOVERRIDES=rasapi32=n and the "
               "stand-in beside the program";
    }
    ~WinBackend() override
    {
        hangUpEverything();
        SetEnvironmentVariableW(kPlay, nullptr);
        SetEnvironmentVariableW(kVersion, nullptr);
    }
    Ras& ras() override { return m_ras; }
    void play(Play play) override
    {
        const wchar_t* plays[] = {L"connect", L"stall", L"fail-auth", L"drop"};
        SetEnvironmentVariableW(kPlay, plays[int(play)]);
    }
    // RAS's own text for 691 (the stand-in's wording), not the client's
    QString failureReason() const override { return QStringLiteral("remote access server"); }
    bool readsPasswordsBack() const override { return false; }
    QString userPhonebook() const { return m_dir.filePath(QStringLiteral("Pbk/rasphone.pbk")); }

private:
    QTemporaryDir m_dir;
    WinRas m_ras{{userPhonebook()}};
};

std::string backendName(const ::testing::TestParamInfo<test::RasBackendFactory>&)
{
    return "windows";
}

using test::RasContract;
INSTANTIATE_TEST_SUITE_P(Backends, RasContract,
                         ::testing::Values(&test::makeRasBackend<WinBackend>), backendName);

class WinRasTest : public ::testing::Test
{
protected:
    void TearDown() override { m_backend.reset(); }

    WinRas& ras() { return static_cast<WinRas&>(m_backend->ras()); }
    RasHandle dial(RasRecorder& recorder, RasPhonebook book = RasPhonebook::AllUsers,
                   const QString& entry = QStringLiteral("Line 1"),
                   const RasCredentials& credentials = {
                       QStringLiteral("alice"), QStringLiteral("secret"), {}})
    {
        RasHandle handle = 0;
        QString why;
        EXPECT_EQ(ras().dial(book, entry, credentials, recorder.notifier(), &handle, &why), 0u)
            << why.toStdString();
        return handle;
    }
    static RasEntryProperties vpnEntry()
    {
        RasEntryProperties p;
        p.type = RasEntryType::Vpn;
        p.localPhoneNumber = QStringLiteral("127.0.0.21");
        p.deviceType = QStringLiteral("vpn");
        p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
        p.vpnStrategy = RasVpnStrategy::PptpOnly;
        p.tcpIp = true;
        return p;
    }
    // the entry as RAS keeps it
    static RASENTRYW stored(const QString& phonebook, const QString& entry)
    {
        RASENTRYW e{};
        e.dwSize = sizeof e;
        DWORD bytes = sizeof e;
        const std::wstring book = phonebook.toStdWString();
        EXPECT_EQ(RasGetEntryPropertiesW(book.empty() ? nullptr : book.c_str(),
                                         entry.toStdWString().c_str(), &e, &bytes, nullptr,
                                         nullptr),
                  DWORD(ERROR_SUCCESS));
        return e;
    }

    std::unique_ptr<WinBackend> m_backend = std::make_unique<WinBackend>();
};

// Each flag is its own RAS option bit, and the two entries the client writes
// (PPTP with 128-bit encryption, L2TP) reach RAS whole and read back equal.
TEST_F(WinRasTest, EntryPropertiesAreRasOptionsAndReadBackEqual)
{
    const struct
    {
        bool RasEntryProperties::*field;
        DWORD option;
    } flags[] = {
        {&RasEntryProperties::requireDataEncryption, RASEO_RequireDataEncryption},
        {&RasEntryProperties::ipHeaderCompression, RASEO_IpHeaderCompression},
        {&RasEntryProperties::softwareCompression, RASEO_SwCompression},
        {&RasEntryProperties::requireEncryptedPassword, RASEO_RequireEncryptedPw},
        {&RasEntryProperties::requirePap, RASEO_RequirePAP},
        {&RasEntryProperties::requireChap, RASEO_RequireCHAP},
        {&RasEntryProperties::requireMsChap, RASEO_RequireMsCHAP},
        {&RasEntryProperties::requireMsChap2, RASEO_RequireMsCHAP2},
        {&RasEntryProperties::remoteDefaultGateway, RASEO_RemoteDefaultGateway},
        {&RasEntryProperties::promoteAlternates, RASEO_PromoteAlternates},
        {&RasEntryProperties::customSecurity, RASEO_Custom},
        {&RasEntryProperties::previewUserPassword, RASEO_PreviewUserPw},
        {&RasEntryProperties::previewPhoneNumber, RASEO_PreviewPhoneNumber},
    };
    const QString entry = QStringLiteral("flags");
    for (const auto& flag : flags) {
        RasEntryProperties p = vpnEntry();
        p.*flag.field = true;
        ASSERT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, entry, p), 0u);
        EXPECT_EQ(stored(QString(), entry).dwfOptions, flag.option);
        RasEntryProperties read;
        ASSERT_EQ(ras().entryProperties(RasPhonebook::AllUsers, entry, &read), 0u);
        EXPECT_EQ(read, p) << "option " << std::hex << flag.option;
    }

    RasEntryProperties pptp = vpnEntry();
    pptp.encryption = RasEncryption::StrongestRequired;
    for (bool RasEntryProperties::*on :
         {&RasEntryProperties::requireDataEncryption, &RasEntryProperties::ipHeaderCompression,
          &RasEntryProperties::requireEncryptedPassword, &RasEntryProperties::requireMsChap2,
          &RasEntryProperties::remoteDefaultGateway, &RasEntryProperties::softwareCompression,
          &RasEntryProperties::customSecurity, &RasEntryProperties::previewUserPassword,
          &RasEntryProperties::previewPhoneNumber})
        pptp.*on = true;
    RasEntryProperties l2tp = pptp;
    l2tp.deviceName = QStringLiteral("WAN 微型端口 (L2TP)");
    l2tp.vpnStrategy = RasVpnStrategy::L2tpOnly;
    l2tp.encryption = RasEncryption::Optional;
    l2tp.requirePap = l2tp.requireChap = l2tp.requireMsChap = true;

    const struct
    {
        const char* name;
        RasEntryProperties properties;
        DWORD strategy;
        DWORD encryption;
    } cases[] = {{"pptp 128-bit", pptp, VS_PptpOnly, ET_RequireMax},
                 {"l2tp", l2tp, VS_L2tpOnly, ET_Optional}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ras().setEntryProperties(RasPhonebook::CurrentUser, entry, c.properties), 0u);
        const RASENTRYW e = stored(ras().phonebookPath(RasPhonebook::CurrentUser), entry);
        EXPECT_EQ(e.dwType, DWORD(RASET_Vpn));
        EXPECT_EQ(e.dwVpnStrategy, c.strategy);
        EXPECT_EQ(e.dwEncryptionType, c.encryption);
        EXPECT_EQ(e.dwfNetProtocols, DWORD(RASNP_Ip));
        EXPECT_EQ(e.dwFramingProtocol, DWORD(RASFP_Ppp));
        EXPECT_EQ(QString::fromWCharArray(e.szDeviceType), QStringLiteral("vpn"));
        EXPECT_EQ(QString::fromWCharArray(e.szDeviceName), c.properties.deviceName);
        EXPECT_EQ(QString::fromWCharArray(e.szLocalPhoneNumber), QStringLiteral("127.0.0.21"));
        RasEntryProperties read;
        ASSERT_EQ(ras().entryProperties(RasPhonebook::CurrentUser, entry, &read), 0u);
        EXPECT_EQ(read, c.properties);
    }
    // a field longer than RAS keeps is refused, not cut short
    RasEntryProperties tooLong = vpnEntry();
    tooLong.localPhoneNumber = QString(RAS_MaxPhoneNumber + 1, u'1');
    EXPECT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, entry, tooLong),
              RasError::InvalidParameter);
}

// A RAS that does not know the size of a structure refuses it with 632, and
// the dialer passes that on with RAS's own words rather than misreading it.
TEST_F(WinRasTest, AStructureSizeRasDoesNotKnowIsRefusedWithItsError)
{
    RASENTRYW e{};
    e.dwSize = sizeof e - 4;
    EXPECT_EQ(RasSetEntryPropertiesW(nullptr, L"sizes", &e, sizeof e, nullptr, 0),
              DWORD(ERROR_INVALID_SIZE))
        << "the stand-in takes any size";

    for (const char* name : {"Line 1", "Line 2"})
        ASSERT_EQ(
            ras().setEntryProperties(RasPhonebook::AllUsers, QString::fromLatin1(name), vpnEntry()),
            0u);
    m_backend->play(Play::Connect);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));

    // the structures of this build are newer than an NT 4 RAS knows
    SetEnvironmentVariableW(kVersion, L"0x400");
    QString why;
    EXPECT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("Line 3"), vpnEntry(),
                                       &why),
              DWORD(ERROR_INVALID_SIZE));
    EXPECT_TRUE(why.contains(QStringLiteral("structure size"))) << why.toStdString();
    RasEntryProperties properties;
    EXPECT_EQ(ras().entryProperties(RasPhonebook::AllUsers, QStringLiteral("Line 1"), &properties),
              DWORD(ERROR_INVALID_SIZE));
    RasConnectionStatus status;
    EXPECT_EQ(ras().connectionStatus(handle, &status), DWORD(ERROR_INVALID_SIZE));
    RasStatistics statistics;
    EXPECT_EQ(ras().statistics(handle, &statistics), DWORD(ERROR_INVALID_SIZE));
    RasProjection projection;
    EXPECT_EQ(ras().projection(handle, &projection), DWORD(ERROR_INVALID_SIZE));
    QList<RasActiveConnection> active;
    EXPECT_EQ(ras().activeConnections(&active), DWORD(ERROR_INVALID_SIZE));
    EXPECT_EQ(ras().setCredentials(RasPhonebook::AllUsers, QStringLiteral("Line 2"), {}),
              DWORD(ERROR_INVALID_SIZE));
    RasHandle refused = 7;
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, QStringLiteral("Line 2"), {}, recorder.notifier(),
                         &refused, &why),
              DWORD(ERROR_INVALID_SIZE));
    EXPECT_EQ(refused, 0u);

    // the refusals harmed nothing: the refused dial left no connection behind
    SetEnvironmentVariableW(kVersion, nullptr);
    ASSERT_EQ(ras().connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.state, RasState::Connected);
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    EXPECT_EQ(active.size(), 1);
    const RasHandle second = dial(recorder, RasPhonebook::AllUsers, QStringLiteral("Line 2"));
    EXPECT_NE(second, 0u);
    EXPECT_EQ(ras().hangUp(second), 0u);
    EXPECT_EQ(ras().hangUp(handle), 0u);
}

// RAS never gives a stored password back, only a stand-in for it, which a
// dial and a later write take in its place: what the client reads before it
// dials still dials with the stored password.
TEST_F(WinRasTest, TheStoredPasswordDialsThoughRasGivesOnlyItsStandIn)
{
    const QString entry = QStringLiteral("Line 1");
    ASSERT_EQ(ras().setEntryProperties(RasPhonebook::CurrentUser, entry, vpnEntry()), 0u);
    const RasCredentials stored{QStringLiteral("alice"), QStringLiteral("pa ss=word%"),
                                QStringLiteral("CORP")};
    ASSERT_EQ(ras().setCredentials(RasPhonebook::CurrentUser, entry, stored), 0u);
    RasCredentials read;
    ASSERT_EQ(ras().credentials(RasPhonebook::CurrentUser, entry, &read), 0u);
    EXPECT_EQ(read.userName, stored.userName);
    EXPECT_EQ(read.domain, stored.domain);
    EXPECT_NE(read.password, stored.password);

    m_backend->play(Play::Connect);
    RasRecorder recorder;
    RasHandle handle = dial(recorder, RasPhonebook::CurrentUser, entry, read);
    EXPECT_EQ(lastDialPassword(), stored.password);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    ASSERT_EQ(ras().hangUp(handle), 0u);

    // written back as read, the credentials keep the password
    ASSERT_EQ(ras().setCredentials(RasPhonebook::CurrentUser, entry, read), 0u);
    ASSERT_TRUE(eventually([&] {
        RasConnectionStatus status;
        return ras().connectionStatus(handle, &status) == RasError::InvalidHandle;
    }));
    handle = dial(recorder, RasPhonebook::CurrentUser, entry, read);
    EXPECT_EQ(lastDialPassword(), stored.password);
    EXPECT_EQ(ras().hangUp(handle), 0u);

    // a password given at the dial is the one used
    ASSERT_TRUE(eventually([&] {
        RasConnectionStatus status;
        return ras().connectionStatus(handle, &status) == RasError::InvalidHandle;
    }));
    handle = dial(recorder, RasPhonebook::CurrentUser, entry,
                  {stored.userName, QStringLiteral("other"), {}});
    EXPECT_EQ(lastDialPassword(), QStringLiteral("other"));
    EXPECT_EQ(ras().hangUp(handle), 0u);
}

// The user's phonebook is a file in a folder made for it; the all-users one is
// the system's, given to RAS as no path; a connection tells which it came from.
TEST_F(WinRasTest, PhonebooksAreTheUsersFileAndTheSystemsDefault)
{
    EXPECT_TRUE(ras().phonebookPath(RasPhonebook::AllUsers).isEmpty());
    const QString user = m_backend->userPhonebook();
    EXPECT_EQ(QDir::fromNativeSeparators(ras().phonebookPath(RasPhonebook::CurrentUser)), user);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(user).absolutePath()));
    ASSERT_EQ(
        ras().setEntryProperties(RasPhonebook::CurrentUser, QStringLiteral("mine"), vpnEntry()),
        0u);
    EXPECT_TRUE(QFileInfo(QFileInfo(user).absolutePath()).isDir());
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::AllUsers, QStringLiteral("mine")), 0u);
    EXPECT_EQ(ras().validateEntryName(RasPhonebook::CurrentUser, QStringLiteral("mine")),
              RasError::AlreadyExists);

    const QString appData = qEnvironmentVariable("APPDATA");
    ASSERT_FALSE(appData.isEmpty());
    EXPECT_EQ(WinRas::defaultUserPhonebook().toLower(),
              (appData + QStringLiteral("\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk"))
                  .toLower());

    m_backend->play(Play::Connect);
    RasRecorder recorder;
    const RasHandle handle = dial(recorder, RasPhonebook::CurrentUser, QStringLiteral("mine"));
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].phonebook, RasPhonebook::CurrentUser);
    EXPECT_EQ(active[0].deviceName, QStringLiteral("WAN Miniport (PPTP)"));
    EXPECT_EQ(ras().hangUp(handle), 0u);
}

// More connections than the first buffer holds: RAS asks for a larger one and
// every connection is listed, oldest first.
TEST_F(WinRasTest, EveryConnectionIsListedHoweverManyOldestFirst)
{
    m_backend->play(Play::Connect);
    RasRecorder recorder;
    std::vector<RasHandle> dialled;
    for (int i = 1; i <= 9; ++i) {
        const QString entry = QStringLiteral("Line %1").arg(i);
        ASSERT_EQ(ras().setEntryProperties(RasPhonebook::AllUsers, entry, vpnEntry()), 0u);
        dialled.push_back(dial(recorder, RasPhonebook::AllUsers, entry));
    }
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), qsizetype(dialled.size()));
    for (std::size_t i = 0; i < dialled.size(); ++i) {
        EXPECT_EQ(active[qsizetype(i)].handle, dialled[i]);
        EXPECT_EQ(active[qsizetype(i)].entryName, QStringLiteral("Line %1").arg(i + 1));
    }
    for (const RasHandle handle : dialled)
        EXPECT_EQ(ras().hangUp(handle), 0u);
}

// A connection this object did not dial (another program's, or one left by
// an earlier run) gets a handle of ours when it is listed, one that neither
// its RAS handle nor any earlier handle is, and can be hung up by it.
TEST_F(WinRasTest, AConnectionDialledElsewhereGetsAHandleOfOursAndHangsUp)
{
    ASSERT_EQ(
        ras().setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("Line 1"), vpnEntry()), 0u);
    m_backend->play(Play::Connect);
    RasRecorder recorder;
    RasHandle dialled = 0;
    {
        WinRas elsewhere;
        ASSERT_EQ(elsewhere.dial(RasPhonebook::AllUsers, QStringLiteral("Line 1"), {},
                                 recorder.notifier(), &dialled),
                  0u);
        ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    }
    QList<RasActiveConnection> active;
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    const RasHandle adopted = active[0].handle;
    EXPECT_NE(adopted, 0u);
    EXPECT_NE(adopted, dialled);
    EXPECT_EQ(active[0].entryName, QStringLiteral("Line 1"));
    EXPECT_EQ(active[0].phonebook, RasPhonebook::AllUsers);
    // the same handle each time it is listed
    ASSERT_EQ(ras().activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].handle, adopted);

    test::expectUpWithTunnelAddress(ras(), adopted);
    // it is that entry's dial, so the entry is not dialled twice
    RasHandle twice = 0;
    EXPECT_EQ(ras().dial(RasPhonebook::AllUsers, QStringLiteral("Line 1"), {}, recorder.notifier(),
                         &twice),
              RasError::DialAlreadyInProgress);
    const std::size_t notified = recorder.size();
    ASSERT_EQ(ras().hangUp(adopted), 0u);
    RasConnectionStatus status;
    ASSERT_TRUE(eventually(
        [&] { return ras().connectionStatus(adopted, &status) == RasError::InvalidHandle; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.size(), notified);
}

} // namespace
} // namespace pxn
