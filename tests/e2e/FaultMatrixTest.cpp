// Every back-end page the client asks, against every way the back end can
// fail it: the client neither crashes nor waits longer than the request's
// time-outs, and shows the message (or keeps the silence) its page has for a
// failed request. Answers that arrive but make no sense are read as the page
// reads any other text.
#include "account/AccountHashes.h"
#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm4.h"
#include "account/Tfrmlogin.h"
#include "shell/LineCatalogue.h"
#include "shell/HttpClient.h"
#include "supervision/ExpiryCheck.h"
#include "supervision/Heartbeat.h"
#include "supervision/Supervision.h"
#include "support/ConnectionWindow.h"
#include "support/SilentTcpListener.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace pxn::test {
namespace {

enum class Fault
{
    NeverAnswers,
    RefusesConnection,
    Status500,
    EmptyBody,
    RandomBytes,
    OverSizeCap,
    WrongCodePage,
    DroppedMidBody,
};

struct FaultCase
{
    const char* name;
    Fault fault;
};

const FaultCase kFaults[] = {
    {"NeverAnswers", Fault::NeverAnswers},   {"RefusesConnection", Fault::RefusesConnection},
    {"Status500", Fault::Status500},         {"EmptyBody", Fault::EmptyBody},
    {"RandomBytes", Fault::RandomBytes},     {"OverSizeCap", Fault::OverSizeCap},
    {"WrongCodePage", Fault::WrongCodePage}, {"DroppedMidBody", Fault::DroppedMidBody},
};

// What reaches the page's reader: nothing (a failed request), bytes that are
// no answer of the page, or the normal answer in another code page.
enum class Reading
{
    Failed,
    Garbage,
    Recoded
};

Reading readingOf(Fault fault)
{
    if (fault == Fault::RandomBytes)
        return Reading::Garbage;
    if (fault == Fault::WrongCodePage)
        return Reading::Recoded;
    return Reading::Failed;
}

const QString kNoAnswer = QStringLiteral("服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试");
const QString kNoLineAnswer = QStringLiteral("服务器繁忙或此时网络质量差，请更换线路或稍后再试");
const QString kNoLineInformation =
    QStringLiteral("无法向服务器查询线路信息，请重新尝试连接或稍后再试.");
const QString kNoRefresh = QStringLiteral("无法更新服务器列表，请稍后再试");

void PrintTo(const FaultCase& f, std::ostream* os)
{
    *os << f.name;
}

class FaultMatrix;

struct PageCase
{
    const char* name;
    const char* simPage; // the page's key at the simulator
    int readTimeoutMs;   // of one request
    int waitingRequests; // requests of the action that may each wait that long
    void (FaultMatrix::*prepare)();
    void (FaultMatrix::*refuse)(); // the page's node refuses connections
    void (FaultMatrix::*act)();
    void (FaultMatrix::*expect)(Fault);
};

void PrintTo(const PageCase& p, std::ostream* os)
{
    *os << p.name;
}

class FaultMatrix : public ConnectionWindowTest,
                    public ::testing::WithParamInterface<std::tuple<PageCase, FaultCase>>
{
public:
    void TearDown() override
    {
        dialog.reset();
        login.reset();
        main.reset();
        ConnectionWindowTest::TearDown();
    }

    // Login: the state before any login, and a login dialog as the start-up has it.
    void prepareLogin()
    {
        window.reset();
        t.state.LoggedIn = false;
        t.state.ServiceNode.clear();
        t.state.FallbackServiceNode.clear();
        t.state.LineCatalogue.reset();
        main = std::make_unique<Tfrmmain>(t.context);
        login = std::make_unique<Tfrmlogin>(t.context, main.get());
    }
    void logIn()
    {
        login->edt_user->setText(QStringLiteral("demo"));
        login->edt_pass->setText(QStringLiteral("demo123"));
        login->btn_loginClick();
    }
    void refuseDirectories()
    {
        t.settings.directoryPrimary = closedNode();
        t.settings.directoryFallback = closedNode();
    }
    // The directory names a service node that refuses, and so does the
    // fallback node, the fallback directory node.
    void refuseServiceNodes()
    {
        ASSERT_GE(sim->override({QStringLiteral("netcheck"), QStringLiteral("body"),
                                 QStringLiteral("127.0.0.1-192.0.2.1|6.7-1|") + closedNode() +
                                     QStringLiteral("|(http://127.0.0.1/)|2")}),
                  0);
        t.settings.directoryFallback = closedNode();
    }
    void expectLoginRefused()
    {
        EXPECT_FALSE(t.state.LoggedIn);
        EXPECT_EQ(t.messageBoxes.texts(), QStringList{kNoAnswer});
    }
    void expectLoggedInQuietly()
    {
        EXPECT_TRUE(t.state.LoggedIn);
        EXPECT_EQ(t.messageBoxes.texts(), QStringList{});
    }
    // Garbage names no service node, so the login goes to the fallback node.
    void expectDirectory(Fault fault)
    {
        if (readingOf(fault) == Reading::Failed)
            expectLoginRefused();
        else
            expectLoggedInQuietly();
    }
    // Any text but the refusal words is an account text.
    void expectLogin(Fault fault) { expectDirectory(fault); }
    // A failed catalogue fetch is silent and leaves an empty catalogue.
    void expectCatalogue(Fault fault)
    {
        if (fault == Fault::RefusesConnection) // the login itself went to that node
            return expectLoginRefused();
        expectLoggedInQuietly();
        ASSERT_NE(t.state.LineCatalogue, nullptr);
        EXPECT_EQ(t.state.LineCatalogue->isEmpty(), readingOf(fault) != Reading::Recoded);
    }

    // The main window, logged in as demo.
    void prepareRefresh()
    {
        t.state.ViewStr = viewStrOf(t.state.LoginUser, t.state.LoginPassword);
        catalogueBefore = t.state.LineCatalogue;
    }
    void refresh() { window->findChild<QAction*>(QStringLiteral("N14"))->trigger(); }
    void refuseService()
    {
        t.state.ServiceNode = closedNode();
        t.state.FallbackServiceNode = closedNode();
    }
    // A failed refresh says so and keeps the old catalogue; any text replaces it.
    void expectRefresh(Fault fault)
    {
        if (readingOf(fault) == Reading::Failed) {
            EXPECT_EQ(t.messageBoxes.texts(), QStringList{kNoRefresh});
            EXPECT_EQ(t.state.LineCatalogue, catalogueBefore);
            return;
        }
        ASSERT_NE(t.state.LineCatalogue, catalogueBefore);
        EXPECT_EQ(t.state.LineCatalogue->isEmpty(), readingOf(fault) == Reading::Garbage);
    }

    void nothing() {}
    void connectHandedOutLine() { connectTo(QStringLiteral("分配02")); }
    // No answer: the status line says so; an answer of no known form: a box.
    // Neither dials.
    void expectDialAccount(Fault fault)
    {
        switch (readingOf(fault)) {
        case Reading::Failed:
            EXPECT_EQ(window->statuslabel->text(), kNoLineAnswer);
            EXPECT_EQ(t.messageBoxes.texts(), QStringList{});
            EXPECT_TRUE(t.ras.dialLog().isEmpty());
            break;
        case Reading::Garbage:
            EXPECT_EQ(t.messageBoxes.texts(), QStringList{kNoLineInformation});
            EXPECT_TRUE(t.ras.dialLog().isEmpty());
            break;
        case Reading::Recoded: // its answer is ASCII, the same in any code page
            EXPECT_EQ(t.messageBoxes.texts(), QStringList{});
            EXPECT_EQ(t.ras.dialLog().size(), 1);
            break;
        }
    }

    void comeUp() { connectAndComeUp(QStringLiteral("分配02")); }
    void comeUpForExpiry()
    {
        comeUp();
        advance(900000);
    }
    void heartbeat() { window->supervision().heartbeat().statuscheckTimer(); }
    void expiryCheck() { window->supervision().expiryCheck().datecheckTimer(); }
    // Only a known verdict acts; every failure passes in silence.
    void expectSilence(Fault)
    {
        EXPECT_EQ(t.messageBoxes.texts(), QStringList{});
        EXPECT_TRUE(t.state.Connected);
    }

    void refuseSelfService() { t.settings.selfServiceHost = closedNode(); }
    void submitRegistration()
    {
        submit<TForm2>({{"UserID", "newuser1"},
                        {"Upassword", "secret1"},
                        {"Upassword2", "secret1"},
                        {"User_Mobile", "13800000000"}});
    }
    void submitTopUp()
    {
        submit<TForm3>({{"UserID", "demo"},
                        {"Upassword", "demo123"},
                        {"mycardid", "PXN000000000000001"},
                        {"mycardpass", "card00000001"}});
    }
    void submitPasswordChange()
    {
        submit<TForm4>({{"UserID", "demo"},
                        {"Upassword", "demo123"},
                        {"Upassword1", "newpass1"},
                        {"Upassword2", "newpass1"}});
    }
    // The failure row of the page's answers; the dialog stays open.
    void expectAccountPage(Fault fault, const QString& failure)
    {
        ASSERT_EQ(t.messageBoxes.texts().size(), 1);
        if (readingOf(fault) == Reading::Recoded) { // "ok" is ASCII
            EXPECT_NE(t.messageBoxes.texts().first(), failure);
            EXPECT_FALSE(dialog->isVisible());
            return;
        }
        EXPECT_EQ(t.messageBoxes.texts().first(), failure);
        EXPECT_TRUE(dialog->isVisible());
    }
    void expectRegistration(Fault f) { expectAccountPage(f, QStringLiteral("注册失败，请再试")); }
    void expectTopUp(Fault f) { expectAccountPage(f, QStringLiteral("充值失败，请稍后再试")); }
    void expectPasswordChange(Fault f)
    {
        expectAccountPage(f, QStringLiteral("修改失败，请稍后再试"));
    }

    QString closedNode()
    {
        if (m_closedPort < 0)
            m_closedPort = SilentTcpListener::closedPort();
        return QStringLiteral("127.0.0.1:%1").arg(m_closedPort);
    }

    // Plays the fault on the page.
    void playFault(const PageCase& page, Fault fault)
    {
        const QString key = QString::fromLatin1(page.simPage);
        SimOverride o{key};
        switch (fault) {
        case Fault::RefusesConnection:
            return (this->*page.refuse)();
        case Fault::NeverAnswers:
            o.kind = QStringLiteral("delay");
            o.delayMs = page.readTimeoutMs + 1500;
            break;
        case Fault::Status500:
            o.kind = QStringLiteral("status");
            o.status = 500;
            o.body = QStringLiteral("ok");
            break;
        case Fault::EmptyBody:
            o.kind = QStringLiteral("empty");
            break;
        case Fault::RandomBytes:
            o.kind = QStringLiteral("random");
            o.size = 300;
            break;
        case Fault::OverSizeCap:
            o.kind = QStringLiteral("oversize");
            o.size = t.http.options().maxBodyBytes + 1024;
            break;
        case Fault::WrongCodePage:
            o.kind = QStringLiteral("recoded");
            break;
        case Fault::DroppedMidBody:
            o.kind = QStringLiteral("cut");
            break;
        }
        ASSERT_GE(sim->override(o), 0);
    }

    std::unique_ptr<Tfrmmain> main;
    std::unique_ptr<Tfrmlogin> login;
    std::unique_ptr<QDialog> dialog;
    std::shared_ptr<LineCatalogue> catalogueBefore;

private:
    template <typename Dialog>
    void submit(const std::vector<std::pair<const char*, const char*>>& entries)
    {
        auto* d = new Dialog(t.context);
        dialog.reset(d);
        d->show();
        for (const auto& [name, text] : entries)
            d->template findChild<QLineEdit*>(QString::fromLatin1(name))
                ->setText(QString::fromUtf8(text));
        d->sButton1->click();
    }

    int m_closedPort = -1;
};

using F = FaultMatrix;
const PageCase kPages[] = {
    {"directory", "netcheck", HttpClient::kTextGetTimeoutMs, 2, &F::prepareLogin,
     &F::refuseDirectories, &F::logIn, &F::expectDirectory},
    {"login", "usercheck", 2000, 2, &F::prepareLogin, &F::refuseServiceNodes, &F::logIn,
     &F::expectLogin},
    {"catalogue", "vpnlist", HttpClient::kTextGetTimeoutMs, 1, &F::prepareLogin,
     &F::refuseServiceNodes, &F::logIn, &F::expectCatalogue},
    {"refresh", "flushvpnlist", HttpClient::kTextGetTimeoutMs, 1, &F::prepareRefresh,
     &F::refuseService, &F::refresh, &F::expectRefresh},
    {"ipcheck", "ipcheck", HttpClient::kCredentialTimeoutMs, 1, &F::nothing, &F::refuseService,
     &F::connectHandedOutLine, &F::expectDialAccount},
    {"heartbeat", "statuscheck", 2000, 1, &F::comeUp, &F::refuseService, &F::heartbeat,
     &F::expectSilence},
    {"expiry", "datecheck", 2000, 2, &F::comeUpForExpiry, &F::refuseService, &F::expiryCheck,
     &F::expectSilence},
    {"registration", "user_self_new_save", 2000, 1, &F::nothing, &F::refuseSelfService,
     &F::submitRegistration, &F::expectRegistration},
    {"topup", "reckon_new_save", 2000, 1, &F::nothing, &F::refuseSelfService, &F::submitTopUp,
     &F::expectTopUp},
    {"password", "mypass_save", 2000, 1, &F::nothing, &F::refuseSelfService,
     &F::submitPasswordChange, &F::expectPasswordChange},
};

// Time for the work around the requests (the dial, the windows), also under
// the sanitizers on a loaded machine.
constexpr qint64 kSlackMs = 6000;

TEST_P(FaultMatrix, FailsAsThePageSaysWithinItsTimeOuts)
{
    const auto& [page, fault] = GetParam();
    (this->*page.prepare)();
    t.messageBoxes.shown.clear();
    playFault(page, fault.fault);

    QElapsedTimer elapsed;
    elapsed.start();
    (this->*page.act)();
    EXPECT_LE(elapsed.elapsed(), qint64(page.waitingRequests) * page.readTimeoutMs + kSlackMs);

    (this->*page.expect)(fault.fault);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kPages),
                                            ::testing::ValuesIn(kFaults)),
                         [](const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + '_' +
                                    std::get<1>(info.param).name;
                         });

} // namespace
} // namespace pxn::test
