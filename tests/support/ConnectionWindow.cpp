/*
 * Builds the logged-in main window that connection tests work on and gives them the steps a user
 * or a timer would take. SetUp resets the simulator, fills the client state and the line
 * catalogue, and only then creates the window, whose timers it holds. From there a test chooses a
 * line, dials, moves the clock with advance() and calls the timer handlers itself. The scenario
 * helpers edit the shared script and hand it to the simulated dialer again, so they belong before
 * the dial they should affect.
 */
#include "support/ConnectionWindow.h"

#include "account/AccountHashes.h"
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "shell/Decoders.h"
#include "shell/LineCatalogue.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

namespace pxn::test {

// Types: 1 own account, 3 to 7 a realm, others ask the back end, whose data
// hands out an account for .12 and .21, names the own account for .22 and a
// realm user for .23.
const TestLine kTestLines[] = {
    {"普通01", "127.0.0.11", "1"}, {"分配02", "127.0.0.12", "2"},
    {"领域03", "127.0.0.33", "3"}, {"领域04", "127.0.0.34", "4"},
    {"领域05", "192.0.2.13", "5"}, {"领域06", "127.0.0.36", "6"},
    {"领域07", "127.0.0.37", "7"}, {"自有08", "198.51.100.22", "8"},
    {"大阪00", "127.0.0.23", "0"}, {"短行", "127.0.0.21", nullptr},
    {"台北01", "127.0.0.41", "2"},
};
// The header declares the array without a size, so other sources need this count to walk it.
const int kTestLineCount = int(std::size(kTestLines));

namespace {

// Swallows the timers' own ticks: the tests call the handlers themselves
// after moving the clocks on, so nothing depends on real time passing.
class TimerHold final : public QObject
{
public:
    using QObject::QObject;
    // Returning true keeps the event from the timer, so timeout is not emitted while isActive()
    // still tells whether the timer was started.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

} // namespace

void ConnectionWindowTest::SetUp()
{
    ASSERT_NE(sim, nullptr);
    ASSERT_TRUE(sim->reset());

    ClientState& s = t.state;
    s.LoggedIn = true;
    s.LoginUser = QStringLiteral("demo");
    s.LoginPassword = QStringLiteral("demo123");
    s.AccountInfo = QStringLiteral("到期剩余30天");
    // The check keys are derived from both hashes, so the hashes come first.
    s.UserHash = userHashOf(s.LoginUser, t.settings);
    s.PasswordHash = passwordHashOf(s.LoginPassword, t.settings);
    const CheckKeys keys = checkKeysOf(s.UserHash, s.PasswordHash, t.settings);
    s.CheckKey1 = keys.key1;
    s.CheckKey2 = keys.key2;
    s.ServiceNode = sim->serviceNode();
    BackendSimSuite::pointAt(t.settings);

    // Builds one section with a record per line, such as 普通01=<encoded address>,30%,1,1. The line
    // with a null type ends after ",30%,1", which exercises the short record.
    QString catalogue = QLatin1Char('[') + kTestArea + QStringLiteral("]\n");
    for (const TestLine& line : kTestLines) {
        catalogue += QString::fromUtf8(line.name) + QLatin1Char('=') +
                     EncodeShuffled(QString::fromLatin1(line.address), t.settings.decoder) +
                     QStringLiteral(",30%,1");
        if (line.type)
            catalogue += QLatin1Char(',') + QString::fromLatin1(line.type);
        catalogue += QLatin1Char('\n');
    }
    s.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(catalogue));

    script = {};
    script.defaults.dialMs = 1500;
    script.defaults.hangUpMs = 100;
    t.ras.setScript(script);

    window = std::make_unique<Tfrmmain>(t.context);
    session().open();
    connector().seedUniqueIdDigits(20260101);
    // The window owns the filter, so both go together. Only timers that already exist below the
    // window are found here; one created later would tick on its own.
    m_timerHold = new TimerHold(window.get());
    for (QTimer* timer : window->findChildren<QTimer*>())
        timer->installEventFilter(m_timerHold);
    replaceStep(*window, &Tfrmmain::removeRoutes, [this] { ++routeRemovals; });
    QObject::connect(window.get(), &Tfrmmain::balloonShown, window.get(),
                     [this](const QString& title, const QString& text) {
                         balloons.append({title, text});
                     });
}

void ConnectionWindowTest::TearDown()
{
    // balloons is declared after window and would be destroyed before it. Ending the window here
    // keeps the list alive for as long as the window's signal can still append to it.
    window.reset();
}

void ConnectionWindowTest::replaceLineChange(std::function<void()> change)
{
    // The null receiver and slot match every connection of this signal, so the replacement is the
    // only one left.
    QObject::disconnect(&monitor(), &DialMonitor::changeLine, nullptr, nullptr);
    QObject::connect(&monitor(), &DialMonitor::changeLine, window.get(), std::move(change));
}

void ConnectionWindowTest::chooseLine(const QString& name)
{
    // Cleared first, so that repeated calls do not pile up the same areas.
    window->AreaTxt2->clear();
    window->AreaTxt2->addItems(t.state.LineCatalogue->areaNames());
    window->AreaTxt2->setCurrentIndex(0);
    // Fills the line list for the area, so the search for the row has to come after it.
    window->lineList()->AreaTxt2Change();
    LineListModel& model = window->lineList()->model();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.row(row).name == name)
            window->vt1->setCurrentIndex(model.index(row, 0));
    // An unknown name gives index -1, which leaves the box with no selection, while the row in the
    // list stays as it was.
    window->IPAddrTxt->setCurrentIndex(window->IPAddrTxt->findText(name));
}

void ConnectionWindowTest::connectTo(const QString& name)
{
    chooseLine(name);
    window->btn_conn->click();
}

void ConnectionWindowTest::playFor(const QString& address, const SimRasScenario& scenario)
{
    // Replaces an earlier scenario for the same address; those for other addresses stay in the
    // script.
    script.byServer.insert(address, scenario);
    t.ras.setScript(script);
}

void ConnectionWindowTest::playByDefault(const SimRasScenario& scenario)
{
    script.defaults = scenario;
    t.ras.setScript(script);
}

// Its assertions return from this helper only, so a caller that must not go on after a failure has
// to check HasFatalFailure().
void ConnectionWindowTest::connectAndComeUp(const QString& name)
{
    connectTo(name);
    ASSERT_NE(t.state.RasConnHandle, 0u) << window->statuslabel->text().toStdString();
    // Moves on by exactly the dial time of the scenario that applies to this server, 1500 ms
    // unless a test changed it. The poll is then called by hand because its timer is held.
    advance(script.scenarioFor({}, t.state.ServerAddress).dialMs);
    monitor().dialupstatusTimer();
    ASSERT_TRUE(t.state.Connected) << window->statuslabel->text().toStdString();
}

SimDialRecord ConnectionWindowTest::lastDial() const
{
    const QList<SimDialRecord> log = t.ras.dialLog();
    // Before the first dial this is a default record, not an error.
    return log.isEmpty() ? SimDialRecord{} : log.last();
}

bool ConnectionWindowTest::entryExists(const QString& entry)
{
    // in either phonebook: a user may be moved to their own
    return t.ras.entryProperties(RasPhonebook::AllUsers, entry, nullptr) == 0 ||
           t.ras.entryProperties(RasPhonebook::CurrentUser, entry, nullptr) == 0;
}

QList<RasActiveConnection> ConnectionWindowTest::activeConnections()
{
    QList<RasActiveConnection> connections;
    t.ras.activeConnections(&connections);
    return connections;
}

QColor ConnectionWindowTest::colourOf(const QWidget* widget) const
{
    return widget->palette().color(QPalette::WindowText);
}

QString ConnectionWindowTest::idleControlsEnabled() const
{
    // Gives one digit per control in the order of the array, so reordering it changes the text.
    // With all eleven open and no line to disconnect it reads "11111111111/disconnect off".
    const Tfrmmain& w = *window;
    const QWidget* const controls[] = {w.btn_speed, w.vt1,         w.IPAddrTxt,     w.AreaTxt2,
                                       w.routetype, w.btn_conn,    w.rb_pptp,       w.rb_lp2p,
                                       w.cesu,      w.linenametxt, w.linenamesearch};
    QString enabled;
    for (const QWidget* control : controls)
        enabled += control->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return enabled + (w.btn_disconn->isEnabled() ? QStringLiteral("/disconnect on")
                                                 : QStringLiteral("/disconnect off"));
}

} // namespace pxn::test
