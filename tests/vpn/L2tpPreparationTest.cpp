// The preparation of the first L2TP dial on a computer, the connect that
// skips it once done, the PPTP dial where L2TP is not possible, and the
// hidden command that forces the preparation.
#include "vpn/L2tpPreparation.h"

#include "platform/linux/LinuxSystemServices.h"
#include "platform/memory/MemorySystemServices.h"
#include "support/ConnectionWindow.h"

#include <QAction>
#include <QLabel>
#include <QRadioButton>

namespace pxn::test {
namespace {

// The key whose ProhibitIpSec value marks the computer as prepared. Tests delete the whole key to
// act as a system without these settings.
const QString kKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters");
const QString kFirstUse = QStringLiteral(
    "1、此台电脑是第一次使用L2TP模式，点击确定后将自动进行必要的参数设置，请稍等10秒左右"
    "\r\n\r\n2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试");
const QString kNotSupported = QStringLiteral("系统出错，不支持L2TP，将以PPTP模式连接");

// A connection window with L2TP selected, on a simulated registry, process list and clock. No mark
// is set at the start, so the first connect of a test has to decide whether to prepare.
class L2tpPreparationTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // Program name, the fragment its command line must contain, and the services to start.
        // Only a process matching both name and fragment is ended.
        t.context.l2tpServices = {QStringLiteral("xl2tpd"),
                                  QStringLiteral("-D"),
                                  {QStringLiteral("xl2tpd.service"), QStringLiteral("ipsec")}};
        // This one has the fragment -D but the wrong program name, so it must survive the
        // preparation.
        services().addProcess({300, QStringLiteral("sshd"), 11}, QStringLiteral("sshd -D"));
        // the right program without the fragment, then the one to end
        services().addProcess({410, QStringLiteral("xl2tpd"), 12},
                              QStringLiteral("/usr/sbin/xl2tpd -c /etc/xl2tpd.conf"));
        // The one that matches: the upper case name shows that the program name is compared
        // without regard to case.
        services().addProcess({420, QStringLiteral("XL2TPD"), 13}, QStringLiteral("xl2tpd -D"));
        t.registry.createKey(RegistryHive::LocalMachine, kKey);
        window->rb_lp2p->setChecked(true);
    }
    MemorySystemServices& services() { return t.systemServices; }
    // The service manager brings the daemon back after it was ended.
    void respawn()
    {
        // A new number for each respawn, beginning at 501, keeps these processes apart from those
        // of SetUp.
        ++m_pid;
        services().addProcess({m_pid, QStringLiteral("xl2tpd"), quint64(m_pid)},
                              QStringLiteral("xl2tpd -D"));
    }
    // Empty when either the value or its key is missing, so a test can tell "never prepared" from
    // a mark with another value.
    std::optional<RegistryValue> mark()
    {
        return t.registry.value(RegistryHive::LocalMachine, kKey, QStringLiteral("ProhibitIpSec"));
    }
    // Connects the line and reports how long the connect waited.
    qint64 connectWaiting(const QString& line)
    {
        // The clock's total keeps growing through a test, so the difference is taken to get the
        // wait of this connect alone.
        const qint64 before = t.clock.waitedMs();
        connectTo(line);
        return t.clock.waitedMs() - before;
    }

private:
    qint64 m_pid = 500;
};

TEST_F(L2tpPreparationTest, TheFirstL2tpConnectPreparesAndTheSecondSkipsIt)
{
    QString statusAtMessage;
    // Runs while the box is open, which is the only moment to see that the status still shows the
    // earlier text and the red one comes after the box.
    t.messageBoxes.onShow = [this, &statusAtMessage](const MessageRequest&) {
        statusAtMessage = window->statuslabel->text();
    };
    // 12000 ms on the test clock, so the test itself does not take that long. Where a helper does
    // the restart, only the 10000 remain.
    EXPECT_EQ(connectWaiting(QStringLiteral("普通01")), 2 * 1000 + 10000);

    EXPECT_EQ(t.messageBoxes.texts(), QStringList(kFirstUse));
    EXPECT_EQ(statusAtMessage, QStringLiteral("正在建立连接")); // red text after the box
    EXPECT_EQ(window->statuslabel->text(),
              QStringLiteral("正在进行L2TP设置，请稍等10秒左右......"));
    EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
    EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
    // Process 300 has the wrong name and 410 lacks -D, which leaves 420.
    EXPECT_EQ(services().terminated(), QList<qint64>({420}));
    // Each configured service is started twice, and the first service is finished before the
    // second gets its turn.
    EXPECT_EQ(services().serviceStarts(),
              QStringList({QStringLiteral("xl2tpd.service"), QStringLiteral("xl2tpd.service"),
                           QStringLiteral("ipsec"), QStringLiteral("ipsec")}));
    EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
    EXPECT_EQ(lastDial().properties.deviceName, QStringLiteral("WAN 微型端口 (L2TP)"));
    // Lets the simulated dial finish before the monitor's timer handler looks at it; Connected is
    // read only after that handler has run.
    advance(1500);
    monitor().dialupstatusTimer();
    EXPECT_TRUE(t.state.Connected);

    disconnector().btn_disconnClick();
    t.messageBoxes.shown.clear();
    // The mark written by the first connect is still there, so there is no box, no wait and no
    // further process ended, and the dial is L2TP again.
    EXPECT_EQ(connectWaiting(QStringLiteral("普通01")), 0);
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
    EXPECT_EQ(services().terminated().size(), 1);
    EXPECT_EQ(window->statuslabel->text(), QStringLiteral("正在建立连接"));
    EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
}

TEST_F(L2tpPreparationTest, AnyMarkButTheNumberOneRunsThePreparation)
{
    struct Case
    {
        const char* name;
        std::optional<RegistryValue> before;
        bool prepares;
    };
    // The mark counts only as a number equal to 1. The text "1" has the wrong type and the number
    // 2 the wrong value, so both lead to a new preparation.
    const Case cases[] = {
        {"zero", RegistryValue::fromNumber(0), true},
        {"text 1", RegistryValue::fromText(QStringLiteral("1")), true},
        {"two", RegistryValue::fromNumber(2), true},
        {"one", RegistryValue::fromNumber(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in capitals but read back by mark() as ProhibitIpSec: names of registry values
        // do not depend on case. It also replaces the 1 left by the case before.
        t.registry.setValue(RegistryHive::LocalMachine, kKey, QStringLiteral("PROHIBITIPSEC"),
                            *c.before);
        t.messageBoxes.shown.clear();
        // Makes sure there is a daemon to end. In the first case 420 is still running beside the
        // new 501, and yet the count grows by one: a preparation ends a single process.
        respawn();
        const qsizetype ended = services().terminated().size();
        connectTo(QStringLiteral("普通01"));
        EXPECT_EQ(services().terminated().size(), ended + (c.prepares ? 1 : 0));
        EXPECT_EQ(t.messageBoxes.shown.size(), c.prepares ? 1 : 0);
        // Holds for every case: a preparation replaces the odd value by 1, and a mark that was
        // already 1 stays.
        EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
        EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
        disconnector().btn_disconnClick();
    }
}

TEST_F(L2tpPreparationTest, WhereL2tpIsNotPossibleTheAttemptDialsPptp)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no RAS settings key",
         [this] {
             t.registry.deleteKey(RegistryHive::LocalMachine, kKey);
         }},
        {"a dialer without L2TP",
         [this] {
             // The reason given through why does not reach the user; the box shows the same
             // general message as for the missing key.
             t.context.l2tpDialPossible = [](QString* why) {
                 *why = QStringLiteral("no xl2tpd");
                 return false;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        t.messageBoxes.shown.clear();

        // The user chose L2TP, but the attempt goes on with PPTP after the message, with no wait
        // and no process ended.
        EXPECT_EQ(connectWaiting(QStringLiteral("普通01")), 0);

        EXPECT_EQ(t.messageBoxes.texts(), QStringList(kNotSupported));
        // Without a mark, a later connect does not take this computer for a prepared one.
        EXPECT_FALSE(mark().has_value());
        EXPECT_TRUE(services().terminated().isEmpty());
        EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::PptpOnly);
        EXPECT_EQ(lastDial().properties.deviceName, QStringLiteral("WAN 微型端口 (PPTP)"));
        advance(1500);
        monitor().dialupstatusTimer();
        EXPECT_TRUE(t.state.Connected);
        disconnector().btn_disconnClick();
    }
}

TEST_F(L2tpPreparationTest, ADialerThatCanDialL2tpProvidesTheSettings)
{
    // The same missing key as in the test before, but now the dialer says it can dial L2TP. The
    // key is then created and the preparation runs, instead of the change to PPTP.
    t.registry.deleteKey(RegistryHive::LocalMachine, kKey);
    t.context.l2tpDialPossible = [](QString*) {
        return true;
    };
    connectTo(QStringLiteral("普通01"));
    EXPECT_TRUE(t.registry.keyExists(RegistryHive::LocalMachine, kKey));
    EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
    EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
    disconnector().btn_disconnClick();
}

// The Linux settings: the system's xl2tpd goes, an instance a dial runs (for
// this user or another, listed first) is never ended.
TEST_F(L2tpPreparationTest, TheLinuxSettingsEndOnlyTheSystemsDaemon)
{
    // Replaces the settings of SetUp, and with them the target: 410, started with the system's
    // configuration file, is now the one to end, while 420 stays.
    t.context.l2tpServices = linuxL2tpServiceSettings();
    services().addProcess(
        {120, QStringLiteral("xl2tpd"), 5},
        QStringLiteral("/usr/sbin/xl2tpd -D -c /run/pxn-dial-service/l2tp/dial-3/xl2tpd.conf -C "
                       "/run/pxn-dial-service/l2tp/dial-3/control -p "
                       "/run/pxn-dial-service/l2tp/dial-3/xl2tpd.pid"));
    services().addProcess(
        {130, QStringLiteral("xl2tpd"), 6},
        QStringLiteral("/usr/sbin/xl2tpd -D -c /run/user/1001/pxnclient/l2tp/dial-9/xl2tpd.conf "
                       "-C /run/user/1001/pxnclient/l2tp/dial-9/control"));
    connectWaiting(QStringLiteral("普通01"));
    EXPECT_EQ(services().terminated(), QList<qint64>({410}));
    // These settings name one service, which is again started twice.
    EXPECT_EQ(services().serviceStarts(),
              QStringList({QStringLiteral("xl2tpd.service"), QStringLiteral("xl2tpd.service")}));
}

TEST_F(L2tpPreparationTest, WithoutTheServiceProcessOnlyTheMarkIsWritten)
{
    // No command line contains this fragment, so nothing is ended, started or waited for. The mark
    // is written all the same and the dial stays L2TP.
    t.context.l2tpServices.commandLineFragment = QStringLiteral("--no-such-option");
    EXPECT_EQ(connectWaiting(QStringLiteral("普通01")), 0);
    EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
    EXPECT_TRUE(services().terminated().isEmpty());
    EXPECT_TRUE(services().serviceStarts().isEmpty());
    EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
}

// A client without the rights (Windows, run as the user) has a privileged
// helper do the whole restart behind the administrator's consent.
TEST_F(L2tpPreparationTest, APrivilegedHelperRestartsTheServicesInOneStep)
{
    // Both answers count as a successful preparation. The 10 seconds are waited only if something
    // was restarted.
    const struct
    {
        PrivilegedRestart answer;
        qint64 waitedMs;
    } cases[] = {{PrivilegedRestart::Restarted, 10000}, {PrivilegedRestart::NoServiceProcess, 0}};
    for (const auto& c : cases) {
        // The pass before left the mark at 1, which would make this connect skip the preparation
        // and never ask the helper.
        t.registry.deleteValue(RegistryHive::LocalMachine, kKey, QStringLiteral("ProhibitIpSec"));
        services().setPrivilegedRestart(c.answer);
        const int before = services().privilegedRestarts();
        EXPECT_EQ(connectWaiting(QStringLiteral("普通01")), c.waitedMs);
        // The helper is asked once per connect; the two checks below make sure the client does not
        // do the same work a second time on its own.
        EXPECT_EQ(services().privilegedRestarts(), before + 1);
        EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
        EXPECT_TRUE(services().terminated().isEmpty()) << "the client ended nothing itself";
        EXPECT_TRUE(services().serviceStarts().isEmpty());
        EXPECT_EQ(lastDial().properties.vpnStrategy, RasVpnStrategy::L2tpOnly);
        disconnector().btn_disconnClick();
    }
}

TEST_F(L2tpPreparationTest, ARefusedHelperIsShownAndTheForceCommandDoesNotClaimSuccess)
{
    services().setPrivilegedRestart(PrivilegedRestart::Failed,
                                    QStringLiteral("an administrator's consent was refused"));
    // Language 2 makes the question and the status text English, which the comparisons below rely
    // on.
    t.state.LanguageId = 2;
    t.messageBoxes.setNextAnswers({MessageAnswer::Yes});
    window->findChild<QAction*>(QStringLiteral("L2TPQ1"))->trigger();
    // The question is the only box: after a refusal no "finished" message follows, and the status
    // label reports the failure instead.
    EXPECT_EQ(t.messageBoxes.texts(), QStringList(QStringLiteral("Will force L2TP settings ?")));
    EXPECT_EQ(window->statuslabel->text(),
              QStringLiteral("The L2TP settings need an administrator's consent and were not "
                             "made"));
    EXPECT_EQ(colourOf(window->statuslabel), QColor(Qt::red));
    EXPECT_EQ(t.clock.waitedMs(), 0);
    EXPECT_TRUE(services().terminated().isEmpty());
}

TEST_F(L2tpPreparationTest, TheForceCommandAsksFirst)
{
    auto* force = window->findChild<QAction*>(QStringLiteral("L2TPQ1"));
    ASSERT_NE(force, nullptr);
    // The action is hidden from the user, but trigger() still runs it, which is how the tests
    // reach it.
    EXPECT_FALSE(force->isVisible());

    // Answering No leaves everything as it was: one box, no process ended and no mark.
    t.messageBoxes.setNextAnswers({MessageAnswer::No});
    force->trigger();
    EXPECT_EQ(t.messageBoxes.texts(), QStringList(QStringLiteral("确定要强制生效L2TP的设置吗？")));
    EXPECT_TRUE(services().terminated().isEmpty());
    EXPECT_FALSE(mark().has_value());

    struct Case
    {
        int languageId;
        QString done;
    };
    // Language 3 has a wording of its own, which is not the converted text of language 1. Passing
    // it through ToTraditional here keeps the comparison valid where the system does not convert
    // the characters.
    const Case cases[] = {
        {1, QStringLiteral("强制生效OK!\r\n\r\n尝试继续连接")},
        {2, QStringLiteral("Have finished setting!\r\n\r\nTry to connect")},
        {3, t.context.texts().ToTraditional(QStringLiteral("强制生效完成,尝试继续连接"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languageId);
        t.state.LanguageId = c.languageId;
        t.messageBoxes.shown.clear();
        t.messageBoxes.setNextAnswers({MessageAnswer::Yes});
        respawn();
        const qsizetype ended = services().terminated().size();
        force->trigger();
        // First the question, then the result. The assertion protects the two at() calls that
        // follow.
        ASSERT_EQ(t.messageBoxes.shown.size(), 2);
        EXPECT_EQ(t.messageBoxes.shown.at(0).icon, MessageIcon::Question);
        EXPECT_EQ(t.messageBoxes.shown.at(1).text, c.done);
        // From the second pass on the mark is already 1, which would let a connect skip the
        // preparation; the command ends the daemon regardless.
        EXPECT_EQ(services().terminated().size(), ended + 1);
        EXPECT_EQ(mark(), RegistryValue::fromNumber(1));
    }
}

} // namespace
} // namespace pxn::test
