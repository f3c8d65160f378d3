// The connect command against the simulated dialer and the back-end
// simulator: the entry and the account each line type dials with, the
// ipcheck answers, and every way an attempt ends before the dial runs.
#include "platform/Registry.h"
#include "shell/Language.h"
#include "shell/LanguageTables.h"
#include "supervision/StatusTexts.h"
#include "support/ConnectionWindow.h"
#include "support/NativeBackends.h"
#include "vpn/ConnectMessages.h"
#include "vpn/EntryNames.h"
#include "vpn/L2tpPreparation.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasEdt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

namespace pxn::test {
namespace {

using Connect = ConnectionWindowTest;

// The first field of that name wins. A field that is absent gives "<missing>", which a test can
// tell from one sent with an empty value.
QString formValue(const QJsonObject& request, const char* name)
{
    for (const QJsonValue& field : request.value(QStringLiteral("form")).toArray()) {
        const QJsonObject f = field.toObject();
        if (f.value(QStringLiteral("name")).toString() == QLatin1String(name))
            return f.value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("<missing>");
}

// Names come in the order they were sent, so a comparison with a list checks the order and finds
// extra fields too.
QStringList formNames(const QJsonObject& request)
{
    QStringList names;
    for (const QJsonValue& field : request.value(QStringLiteral("form")).toArray())
        names << field.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// The entry a PPTP attempt without 128-bit encryption writes, in Simplified Chinese.
RasEntryProperties pptpEntry(const QString& server)
{
    RasEntryProperties p;
    p.type = RasEntryType::Vpn;
    p.localPhoneNumber = server;
    p.deviceType = QStringLiteral("vpn");
    // The name is localised; the English window writes "WAN Miniport (PPTP)" instead.
    p.deviceName = QStringLiteral("WAN 微型端口 (PPTP)");
    p.vpnStrategy = RasVpnStrategy::PptpOnly;
    p.encryption = RasEncryption::Optional;
    p.requireDataEncryption = true;
    p.ipHeaderCompression = true;
    p.softwareCompression = true;
    p.requireEncryptedPassword = true;
    // PAP, CHAP and MS-CHAP are allowed beside MS-CHAP v2 only because strong encryption is off; a
    // PPTP entry with it on drops these three.
    p.requirePap = true;
    p.requireChap = true;
    p.requireMsChap = true;
    p.requireMsChap2 = true;
    p.remoteDefaultGateway = true;
    p.tcpIp = true;
    p.promoteAlternates = false;
    p.customSecurity = true;
    p.previewUserPassword = true;
    p.previewPhoneNumber = true;
    return p;
}

// Ten lines are dialled one after the other in the same window, so the dial log and the request
// journal grow through the loop and are compared with running totals: ten dials and four ipcheck
// requests at the end.
TEST_F(Connect, EachLineTypeDialsWithItsAccount)
{
    const struct
    {
        const char* line;
        const char* user;
        const char* password;
        // Whether the line dials with the user's own account, demo, or with one that the back end
        // hands out, such as hk02vpn.
        bool ownCredentials;
        bool asksBackEnd;
    } cases[] = {
        {"普通01", "demo", "demo123", true, false},
        {"领域03", "quorvanex03\\demo", "demo123", true, false},
        {"领域04", "quorvanex04\\demo", "demo123", true, false},
        {"领域05", "quorvanex05\\demo", "demo123", true, false},
        {"领域06", "quorvanex06\\demo", "demo123", true, false},
        {"领域07", "quorvanex07\\demo", "demo123", true, false},
        {"分配02", "hk02vpn", "Hk02-Pass", false, true},  // separator A
        {"自有08", "demo", "demo123", true, true},        // own-account marker
        {"大阪00", "osaka\\demo", "demo123", true, true}, // separator B
        {"短行", "tk01vpn", "Tk01-Pass", false, true},    // no type at all
    };
    int dials = 0;
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        // Starts as the opposite of the expected value, so the check after the dial proves that
        // the attempt itself wrote the flag.
        t.state.DialWithAccountCredentials = !c.ownCredentials;
        connectTo(line);

        ASSERT_EQ(t.ras.dialLog().size(), ++dials) << window->statuslabel->text().toStdString();
        const SimDialRecord dial = lastDial();
        const QString server = t.state.ServerAddress;
        EXPECT_EQ(dial.phonebook, RasPhonebook::AllUsers);
        EXPECT_EQ(dial.entryName, t.state.RasEntryName);
        // Compares the entry as a whole, so a property that differs in any line type shows up, not
        // just the address.
        EXPECT_EQ(dial.properties, pptpEntry(server));
        EXPECT_EQ(dial.credentials.userName, QString::fromUtf8(c.user));
        EXPECT_EQ(dial.credentials.password, QString::fromUtf8(c.password));
        EXPECT_EQ(t.state.DialWithAccountCredentials, c.ownCredentials);
        EXPECT_EQ(t.state.RasConnHandle, dial.handle);

        const QJsonArray asked = sim->journal(QStringLiteral("ipcheck"));
        // The total is checked for the other lines as well, which catches a request sent for a
        // line that should dial without asking.
        if (c.asksBackEnd)
            ++requests;
        ASSERT_EQ(asked.size(), requests);
        if (c.asksBackEnd) {
            const QJsonObject request = asked.last().toObject();
            EXPECT_EQ(formNames(request),
                      (QStringList{QStringLiteral("serverip"), QStringLiteral("username"),
                                   QStringLiteral("Upassword"), QStringLiteral("checkcode")}));
            EXPECT_EQ(formValue(request, "serverip"), server);
            EXPECT_EQ(formValue(request, "username"), QStringLiteral("demo"));
            EXPECT_EQ(formValue(request, "checkcode"), t.state.CheckCode);
            EXPECT_EQ(t.state.CheckCode.size(), 32);
        }
        disconnector().btn_disconnClick();
        // The entry name is made from the time, so the next attempt gets a moment of its own.
        advance(1000);
    }
    // the realm and own-account lines carry the decoded catalogue address
    EXPECT_EQ(t.ras.dialLog().at(0).properties.localPhoneNumber, QStringLiteral("127.0.0.11"));
    EXPECT_EQ(t.ras.dialLog().at(9).properties.localPhoneNumber, QStringLiteral("127.0.0.21"));
    // The last line has no type, so nothing may linger from the lines dialled before it.
    EXPECT_TRUE(t.state.LineType.isEmpty());
}

// Looks at the window right after the command, with no time advanced: the dial has started but the
// connection is not up, so Connected is still false while the routes are already set.
TEST_F(Connect, DialStartLocksTheWindowAndStartsTheTimers)
{
    int routeSetups = 0;
    QObject::connect(&connector(), &Connector::addroutes, window.get(), [&] { ++routeSetups; });
    connectTo(QStringLiteral("普通01"));

    const ClientState& s = t.state;
    EXPECT_EQ(s.RasEntryName, QStringLiteral("010190000")); // 1 January, 9:00:00.000
    EXPECT_TRUE(s.UniqueId.startsWith(QStringLiteral("2026010190000")));
    // The 13 characters are the year 2026 followed by the nine of the entry name; 8 more make the
    // id unique.
    EXPECT_EQ(s.UniqueId.size(), 13 + 8);
    EXPECT_EQ(s.ConnectedAt, toDayCount(t.clock.now()));
    EXPECT_EQ(s.ServerAddress, QStringLiteral("127.0.0.11"));
    EXPECT_EQ(s.LineType, QStringLiteral("1"));
    EXPECT_FALSE(s.Connected);
    EXPECT_TRUE(s.RoutesAdded);
    EXPECT_EQ(routeSetups, 1);
    ASSERT_TRUE(s.CurrentLineNode.isValid());
    // The line in use is kept as a persistent index, which stays right when rows of the tree move.
    EXPECT_EQ(s.CurrentLineNode, QPersistentModelIndex(window->vt1->currentIndex()));
    EXPECT_TRUE(entryExists(s.RasEntryName));

    // These four run during a dial. A refused dial has to stop the same four, which
    // RefusedDialShowsTheErrorCode checks.
    for (QTimer* timer :
         {window->dialupstatus, window->Timer2, window->rast12, window->dialupcheck})
        EXPECT_TRUE(timer->isActive()) << timer->objectName().toStdString();
    EXPECT_EQ(window->dialupcheck->interval(), 14000);
    EXPECT_FALSE(window->autodialstatus->isActive());
    EXPECT_FALSE(window->autochangeline->isActive());
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("00000000000/disconnect on"));
    EXPECT_TRUE(window->datalabel->text().isEmpty());
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在建立连接"));
    EXPECT_EQ(panel(0), QStringLiteral("正在建立连接"));
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("连接线路：普通01"));

    // a second attempt finds the routes in place and runs no set-up
    disconnector().btn_disconnClick();
    // Set by hand, because a disconnect clears the flag; the attempt must then skip the set-up, so
    // the count stays at 1.
    t.state.RoutesAdded = true;
    connectTo(QStringLiteral("普通01"));
    EXPECT_EQ(routeSetups, 1);
}

// One window changes its language between attempts, so the texts have to be chosen when an attempt
// starts and not when the window is built.
TEST_F(Connect, StatusTextsPerLanguage)
{
    const struct
    {
        int language;
        // The English panel text ends in four dots and the status text in three; both are compared
        // exactly, so they need separate columns.
        const char* panel;
        const char* status;
        const char* line;
    } cases[] = {
        {2, "Connecting....", "Connecting...", "Line:领域05"},
        {3, "正在建立連接", "正在建立連接", "連接線路：领域05"}, // the line name stays
        {1, "正在建立连接", "正在建立连接", "连接线路：领域05"},
    };
    for (const auto& c : cases) {
        // The Traditional Chinese texts are checked only where the system can do the mapping.
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        t.state.LanguageId = c.language;
        connectTo(QStringLiteral("领域05"));
        EXPECT_EQ(panel(0), QString::fromUtf8(c.panel));
        EXPECT_EQ(window->statuslabel->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->linelabel->text(), QString::fromUtf8(c.line));
        disconnector().btn_disconnClick();
    }
}

// The strong tick counts for PPTP alone. There it requires the strongest encryption and drops the
// older password methods; with L2TP, as in the fourth case, the entry keeps optional encryption
// and all the methods even though the box is ticked.
TEST_F(Connect, ProtocolAndEncryptionReachTheEntry)
{
    const struct
    {
        int language;
        bool l2tp;
        bool strong;
        const char* device;
        RasVpnStrategy strategy;
        RasEncryption encryption;
        bool olderMethods;
    } cases[] = {
        {1, false, true, "WAN 微型端口 (PPTP)", RasVpnStrategy::PptpOnly,
         RasEncryption::StrongestRequired, false},
        {2, false, true, "WAN Miniport (PPTP)", RasVpnStrategy::PptpOnly,
         RasEncryption::StrongestRequired, false},
        {3, false, true, "WAN 微型端口 (PPTP)", RasVpnStrategy::PptpOnly,
         RasEncryption::StrongestRequired, false},
        {1, true, true, "WAN 微型端口 (L2TP)", RasVpnStrategy::L2tpOnly, RasEncryption::Optional,
         true},
        {2, true, false, "WAN Miniport (L2TP)", RasVpnStrategy::L2tpOnly, RasEncryption::Optional,
         true},
        {2, false, false, "WAN Miniport (PPTP)", RasVpnStrategy::PptpOnly, RasEncryption::Optional,
         true},
    };
    // the computer was prepared for L2TP before; each check asks the dialer
    int readinessChecks = 0;
    // Stands in for the real check and counts how often it is asked, so the test does not depend
    // on what the computer has installed.
    t.context.l2tpDialPossible = [&](QString*) {
        ++readinessChecks;
        return true;
    };
    t.registry.createKey(RegistryHive::LocalMachine, L2tpPreparation::kRasManParameters);
    t.registry.setValue(RegistryHive::LocalMachine, L2tpPreparation::kRasManParameters,
                        L2tpPreparation::kProhibitIpSec, RegistryValue::fromNumber(1));
    int expectedChecks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " strong " << c.strong);
        // Language 3 needs no skip here, since its device name is the same text as for language 1.
        t.state.LanguageId = c.language;
        (c.l2tp ? window->rb_lp2p : window->rb_pptp)->setChecked(true);
        window->sCheckBox1->setChecked(c.strong);
        connectTo(QStringLiteral("普通01"));
        // Two of the six cases are L2TP, so the count ends at 2; a PPTP attempt must not ask at
        // all.
        expectedChecks += c.l2tp ? 1 : 0;
        EXPECT_EQ(readinessChecks, expectedChecks);
        const RasEntryProperties p = lastDial().properties;
        EXPECT_EQ(p.deviceName, QString::fromUtf8(c.device));
        EXPECT_EQ(p.vpnStrategy, c.strategy);
        EXPECT_EQ(p.encryption, c.encryption);
        EXPECT_EQ(p.requirePap, c.olderMethods);
        EXPECT_EQ(p.requireChap, c.olderMethods);
        EXPECT_EQ(p.requireMsChap, c.olderMethods);
        EXPECT_TRUE(p.requireMsChap2);
        disconnector().btn_disconnClick();
    }
}

// The strong box is ticked on purpose. An L2TP entry would leave encryption optional, so
// StrongestRequired shows that the fallback works out the encryption again for PPTP and does not
// merely swap the device name.
TEST_F(Connect, L2tpThatCannotBePreparedDialsPptp)
{
    t.context.l2tpDialPossible = [](QString* why) {
        *why = QStringLiteral("no xl2tpd");
        return false;
    };
    window->rb_lp2p->setChecked(true);
    window->sCheckBox1->setChecked(true);
    connectTo(QStringLiteral("普通01"));
    const RasEntryProperties p = lastDial().properties;
    EXPECT_EQ(p.deviceName, QStringLiteral("WAN 微型端口 (PPTP)"));
    EXPECT_EQ(p.vpnStrategy, RasVpnStrategy::PptpOnly);
    EXPECT_EQ(p.encryption, RasEncryption::StrongestRequired); // the attempt is PPTP from then on
}

// Answers of the ipcheck page that give no account end the attempt idle.
TEST_F(Connect, IpcheckAnswersWithoutAnAccount)
{
    const struct
    {
        SimOverride answer;
        // A body that arrives but holds no account opens a box; an empty answer, a status of 500
        // and a dropped connection only change the status line.
        bool messageBox; // else the status line says it
    } cases[] = {
        {{.page = QStringLiteral("ipcheck"),
          .kind = QStringLiteral("body"),
          .body = QStringLiteral("nonsense")},
         true},
        {{.page = QStringLiteral("ipcheck"),
          .kind = QStringLiteral("body"),
          .body = QStringLiteral("error")},
         true},
        {{.page = QStringLiteral("ipcheck"), .kind = QStringLiteral("empty")}, false},
        {{.page = QStringLiteral("ipcheck"), .kind = QStringLiteral("status"), .status = 500},
         false},
        {{.page = QStringLiteral("ipcheck"), .kind = QStringLiteral("drop")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.kind.toStdString() + " " + c.answer.body.toStdString());
        // Without this the override of the case before could still answer in place of the new one.
        ASSERT_TRUE(sim->clearOverrides());
        ASSERT_GE(sim->override(c.answer), 0);
        t.messageBoxes.shown.clear();
        int routeSetups = 0;
        const QObject counting; // the count of this case only
        // With counting as the context object, the connection ends when the round does. Tied to
        // the window it would live on and write to a routeSetups that no longer exists.
        QObject::connect(&connector(), &Connector::addroutes, &counting, [&] { ++routeSetups; });
        connectTo(QStringLiteral("分配02"));

        EXPECT_TRUE(t.ras.dialLog().isEmpty());
        // The account is asked for before the routes are touched, so an attempt that ends here has
        // none to take back.
        EXPECT_EQ(routeSetups, 0);
        EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
        EXPECT_FALSE(window->dialupstatus->isActive());
        if (c.messageBox) {
            EXPECT_EQ(
                t.messageBoxes.texts(),
                QStringList{QStringLiteral("无法向服务器查询线路信息，请重新尝试连接或稍后再试.")});
            // value(0) gives a default item for an empty list, so a missing box fails the
            // comparison instead of reading past the end.
            EXPECT_EQ(t.messageBoxes.shown.value(0).caption, t.context.applicationTitle);
            EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接已经断开"));
        } else {
            EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
            // set after the disconnect, so it replaces the disconnect's own text
            EXPECT_EQ(window->statuslabel->text(),
                      QStringLiteral("服务器繁忙或此时网络质量差，请更换线路或稍后再试"));
        }
    }
}

// Covers both ways of reporting: the empty answer goes to the status line, the unusable body to a
// message box. The box list is not cleared in between, so the single text at the end also shows
// that the empty answer opened no box.
TEST_F(Connect, IpcheckFailureTextsInEnglish)
{
    t.state.LanguageId = 2;
    ASSERT_GE(sim->override(
                  {.page = QStringLiteral("ipcheck"), .kind = QStringLiteral("empty"), .count = 1}),
              0);
    connectTo(QStringLiteral("分配02"));
    EXPECT_EQ(
        window->statuslabel->text(),
        QStringLiteral("network quality is poor, please try connecting again or try again later"));
    ASSERT_GE(sim->override({.page = QStringLiteral("ipcheck"),
                             .kind = QStringLiteral("body"),
                             .body = QStringLiteral("nonsense"),
                             .count = 1}),
              0);
    connectTo(QStringLiteral("分配02"));
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("Unable to query the server line information, please try "
                                         "connecting again or try again later.")});
}

// The ipcheck request gives up after its 4000 ms read time-out (plus the
// HTTP client's connect bound of 2000 ms at most).
TEST_F(Connect, IpcheckTimeOutCountsAsNoAnswer)
{
    // The delay of 7500 ms is longer than both limits together, 4000 + 2000 = 6000 ms, so the
    // answer always comes too late.
    ASSERT_GE(
        sim->override(
            {.page = QStringLiteral("ipcheck"), .kind = QStringLiteral("delay"), .delayMs = 7500}),
        0);
    // Real time is measured here, because the HTTP client is a real one and does not follow the
    // test clock.
    QElapsedTimer elapsed;
    elapsed.start();
    connectTo(QStringLiteral("分配02"));
    // 3900 leaves the 4000 ms time-out 100 ms of slack. 7000 lies above the 6000 ms maximum and
    // below the 7500 ms delay, so an attempt that waited for the answer would fail.
    EXPECT_GE(elapsed.elapsed(), 3900);
    EXPECT_LT(elapsed.elapsed(), 7000);
    EXPECT_EQ(window->statuslabel->text(),
              QStringLiteral("服务器繁忙或此时网络质量差，请更换线路或稍后再试"));
    EXPECT_TRUE(t.ras.dialLog().isEmpty());
}

// A line name without a catalogue record stops the attempt after the window was locked. No
// disconnect runs by itself, so the controls stay off until the user presses the disconnect
// button, which is still on.
TEST_F(Connect, MissingCatalogueRecordLeavesTheWindowLocked)
{
    chooseLine(QStringLiteral("普通01"));
    // A proper line is chosen first; then the box is switched to a name that no record carries, so
    // only the lookup can fail.
    window->IPAddrTxt->addItem(QStringLiteral("不存在"));
    window->IPAddrTxt->setCurrentIndex(window->IPAddrTxt->count() - 1);
    window->btn_conn->click();
    EXPECT_EQ(t.messageBoxes.texts(),
              QStringList{QStringLiteral("发生错误，请关闭程序再重新运行")});
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("00000000000/disconnect on"));
    EXPECT_TRUE(t.ras.dialLog().isEmpty());

    window->btn_disconn->click();
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
}

// Two blanks count as no choice. Unlike an unknown name, they end the command before it locks the
// window, shows a message or changes the status text.
TEST_F(Connect, NoLineChosenChangesNothing)
{
    window->IPAddrTxt->clear();
    window->IPAddrTxt->addItem(QStringLiteral("  "));
    window->btn_conn->click();
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("未连接"));
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
    EXPECT_TRUE(t.ras.dialLog().isEmpty());
}

// The attempt can fail when the entry is written or when its credentials are stored. Both must
// look the same to the user and leave the same state behind.
TEST_F(Connect, UnwritableEntryShowsTheTroubleshootingAdvice)
{
    for (const SimRasCall call : {SimRasCall::WriteEntry, SimRasCall::WriteCredentials}) {
        t.ras.setFault(call, 624);
        t.messageBoxes.shown.clear();
        routeRemovals = 0;
        connectTo(QStringLiteral("普通01"));
        // Cleared as soon as the attempt is over, so this fault cannot reach the next round and
        // hide the one under test.
        t.ras.setFault(call, 0);
        EXPECT_TRUE(t.ras.dialLog().isEmpty());
        // An ASSERT, because the lines below index the first box.
        ASSERT_EQ(t.messageBoxes.shown.size(), 1);
        // the advice, then the system's reason
        EXPECT_TRUE(t.messageBoxes.shown[0].text.startsWith(
            troubleshootingMessage(t.context.texts()) + QStringLiteral("\r\n\r\n")));
        // The 4 skips the two line breaks, "\r\n\r\n", between the advice and the reason.
        const QString reason =
            t.messageBoxes.shown[0].text.mid(troubleshootingMessage(t.context.texts()).size() + 4);
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(reason, session().entry()->LastError());
        EXPECT_TRUE(t.messageBoxes.shown[0].text.startsWith(
            QStringLiteral("无法建立连接，请您尝试以下其中一种或多种操作:\r\n\r\n1、")));
        // the disconnect ran: routes removed, window idle
        EXPECT_EQ(routeRemovals, 1);
        EXPECT_FALSE(t.state.RoutesAdded);
        EXPECT_EQ(window->statuslabel->text(), QStringLiteral("连接已经断开"));
        EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
        // No half-made entry may stay in the phonebook under the attempt's name.
        EXPECT_FALSE(entryExists(t.state.RasEntryName));
    }
}

// A user without the right to the all-users phonebook (a standard user on
// Windows) dials from their own, from then on; any other refusal of the
// all-users phonebook is shown as before.
TEST_F(Connect, UserRefusedByTheAllUsersPhonebookDialsFromTheirOwn)
{
    // NotPermitted is the one refusal here that moves the session to the user's own phonebook; the
    // next test shows another code that does not.
    t.ras.protectPhonebook(RasPhonebook::AllUsers, RasError::NotPermitted);
    connectAndComeUp(QStringLiteral("普通01"));
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
    // The refused try at the all-users phonebook leaves no dial record, so the log holds just the
    // dial from the user's own.
    ASSERT_EQ(t.ras.dialLog().size(), 1);
    EXPECT_EQ(lastDial().phonebook, RasPhonebook::CurrentUser);
    EXPECT_EQ(lastDial().credentials.userName, session().entry()->UserName);
    EXPECT_FALSE(entryExists(t.state.RasEntryName)); // deleted once up

    // the next line goes straight to the user's phonebook, and the release
    // of the first connection finds it there
    const RasHandle first = t.state.RasConnHandle;
    advance(1000);
    chooseLine(QStringLiteral("领域03"));
    emit window->connectRequested();
    ASSERT_EQ(t.ras.dialLog().size(), 2);
    EXPECT_EQ(lastDial().phonebook, RasPhonebook::CurrentUser);
    // Had the release looked in the all-users phonebook, the first connection could still be up
    // beside the second.
    for (const RasActiveConnection& c : activeConnections())
        EXPECT_NE(c.handle, first);
}

// CannotWritePhonebook is no question of the user's rights, so there is no second try elsewhere:
// one message, no dial, and the session stays with the all-users phonebook.
TEST_F(Connect, OtherRefusalsOfTheAllUsersPhonebookKeepIt)
{
    t.ras.protectPhonebook(RasPhonebook::AllUsers, RasError::CannotWritePhonebook);
    connectTo(QStringLiteral("普通01"));
    EXPECT_TRUE(t.ras.dialLog().isEmpty());
    ASSERT_EQ(t.messageBoxes.shown.size(), 1);
    EXPECT_EQ(session().phonebook(), RasPhonebook::AllUsers);
}

// The entry is written but the dial call itself returns 633. The code goes to the status line, the
// entry is deleted and the window is idle again.
TEST_F(Connect, RefusedDialShowsTheErrorCode)
{
    const struct
    {
        int language;
        const char* prefix;
    } cases[] = {{1, "错误代码633-"}, {2, "Error cole:633-"}, {3, "錯誤代碼633-"}};
    for (const auto& c : cases) {
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        t.state.LanguageId = c.language;
        t.ras.setFault(SimRasCall::Dial, 633);
        routeRemovals = 0;
        connectTo(QStringLiteral("普通01"));
        EXPECT_EQ(window->statuslabel->text(),
                  QString::fromUtf8(c.prefix) + session().statusText());
        // With an empty status text the comparison above would pass on the prefix alone.
        EXPECT_FALSE(session().statusText().isEmpty());
        EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
        // A handle of 0 means that no connection is held.
        EXPECT_EQ(t.state.RasConnHandle, 0u);
        EXPECT_FALSE(entryExists(t.state.RasEntryName));
        // the routes stay in place
        EXPECT_TRUE(t.state.RoutesAdded);
        EXPECT_EQ(routeRemovals, 0);
        for (QTimer* timer :
             {window->dialupstatus, window->Timer2, window->rast12, window->dialupcheck})
            EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    }
}

// Arming takes the setting "2" and at least 30 seconds; "29", an empty text, "x" and the setting
// "1" leave the timer off. The interval is the number plus 10 seconds: 30 gives 40000 ms and 180
// gives 190000 ms.
TEST_F(Connect, AutomaticLineChangeIsArmedByTheConnectButtonOnly)
{
    const struct
    {
        const char* enabled;
        const char* seconds;
        bool armed;
        int interval;
    } cases[] = {
        {"2", "30", true, 40000}, {"2", "180", true, 190000}, {"2", "29", false, 0},
        {"2", "", false, 0},      {"1", "60", false, 0},      {"2", "x", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << "/" << c.seconds);
        t.state.AutoChangeEnabled = QString::fromLatin1(c.enabled);
        t.state.AutoChangeSeconds = QString::fromLatin1(c.seconds);
        connectTo(QStringLiteral("普通01"));
        EXPECT_EQ(window->autochangeline->isActive(), c.armed);
        // A timer that was not armed may still carry the interval of an earlier case, so the value
        // is compared only when it runs.
        if (c.armed) {
            EXPECT_EQ(window->autochangeline->interval(), c.interval);
        }
        disconnector().btn_disconnClick();
        // A disconnect has to stop the timer, or it would change the line of a user who has hung
        // up.
        EXPECT_FALSE(window->autochangeline->isActive());
    }
    // the line changes' connect leaves it alone
    t.state.AutoChangeEnabled = QStringLiteral("2");
    t.state.AutoChangeSeconds = QStringLiteral("30");
    chooseLine(QStringLiteral("普通01"));
    window->btn_conn2->click();
    // The handle proves that this button did dial, so the idle timer below is not just the result
    // of a command that did nothing.
    EXPECT_NE(t.state.RasConnHandle, 0u);
    EXPECT_FALSE(window->autochangeline->isActive());
}

// The window's signal and the N18 action must both end in a dial. The log is never reset, so the
// second dial brings the total to 2.
TEST_F(Connect, EveryConnectCommandDials)
{
    chooseLine(QStringLiteral("普通01"));
    emit window->connectRequested(); // Enter, N18, N5
    EXPECT_EQ(t.ras.dialLog().size(), 1);
    // Brings the window back to idle, so that the action starts from the same state as the signal
    // did.
    emit window->disconnectRequested();
    EXPECT_EQ(idleControlsEnabled(), QStringLiteral("11111111111/disconnect off"));
    window->findChild<QAction*>(QStringLiteral("N18"))->trigger();
    EXPECT_EQ(t.ras.dialLog().size(), 2);
}

TEST_F(Connect, ProtocolButtonsLabelTheProtocol)
{
    const struct
    {
        int language;
        const char* pptp;
        const char* l2tp;
    } cases[] = {{1, "协议:PPTP", "协议:L2TP"},
                 {2, "Protocol: PPTP", "Protocol: L2TP"},
                 {3, "協議:PPTP", "協議:L2TP"}};
    for (const auto& c : cases) {
        if (c.language == 3 && !test::systemMapsTraditional())
            continue;
        t.state.LanguageId = c.language;
        // L2TP comes first and PPTP second, so from the second round on each click really switches
        // the selection, and the label must follow in the language set just before.
        window->rb_lp2p->click();
        EXPECT_EQ(window->protocollabel->text(), QString::fromUtf8(c.l2tp));
        window->rb_pptp->click();
        EXPECT_EQ(window->protocollabel->text(), QString::fromUtf8(c.pptp));
    }
}

// A new attempt hangs up the client's own connection first, and only that.
TEST_F(Connect, ReleaseTouchesOnlyTheClientsOwnConnection)
{
    // someone else's connection, up before the client dials
    t.ras.setEntryProperties(RasPhonebook::AllUsers, QStringLiteral("office"),
                             pptpEntry(QStringLiteral("127.0.0.99")));
    // Dialled directly on the simulated dialer, so the client's state knows neither this handle
    // nor the entry name "office".
    RasHandle office = 0;
    ASSERT_EQ(t.ras.dial(
                  RasPhonebook::AllUsers, QStringLiteral("office"), {},
                  [](RasHandle, quint16, quint32) {}, &office),
              0u);
    // Gives the simulated dialer time to bring the link up.
    advance(1500);

    connectAndComeUp(QStringLiteral("普通01"));
    // Kept aside, because the next attempt overwrites the handle in the state.
    const RasHandle first = t.state.RasConnHandle;
    EXPECT_FALSE(entryExists(t.state.RasEntryName)); // deleted once up; the link stays

    // the connect button is off while connected; Enter in the window still connects
    advance(1000);
    chooseLine(QStringLiteral("领域03"));
    emit window->connectRequested();
    QList<RasHandle> live;
    for (const RasActiveConnection& c : activeConnections())
        live << c.handle;
    // Three outcomes are checked together: the foreign link survives, the client's earlier one is
    // gone and its new one is there.
    EXPECT_TRUE(live.contains(office));
    EXPECT_FALSE(live.contains(first));
    EXPECT_TRUE(live.contains(t.state.RasConnHandle));
}

// Without the handle, the connection that carries the last entry name is
// still found and hung up, and its entry deleted.
TEST_F(Connect, ReleaseFindsTheLastEntryByName)
{
    connectTo(QStringLiteral("普通01"));
    const QString entry = t.state.RasEntryName;
    // Forgetting the handle leaves the entry name as the only trace of the connection; the check
    // below makes sure that the link is still there to be found.
    t.state.RasConnHandle = 0;
    ASSERT_EQ(activeConnections().size(), 1);
    connector().ReleaseDialEntry();
    EXPECT_TRUE(activeConnections().isEmpty());
    EXPECT_FALSE(entryExists(entry));

    // with no attempt made, the release finds nothing to do
    t.state.RasEntryName.clear();
    // An empty name must be harmless: it matches no connection and the call simply returns.
    connector().ReleaseDialEntry();
    EXPECT_TRUE(activeConnections().isEmpty());
}

} // namespace
} // namespace pxn::test
