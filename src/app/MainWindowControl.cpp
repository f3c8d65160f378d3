/*
 * Turns what the main window, its connection session and the shared client state hold into a phase
 * name and a status object, and turns requests to connect, disconnect or change the line into the
 * window's own signals and actions. derivePhase() works the phase out afresh on each call, while
 * m_phase keeps the one last announced, so update() emits only on a difference. Two flags kept
 * here, for hanging up and for waiting on the network, can override the session's phase. The
 * actions return an empty string when carried out and the reason as text when refused.
 */
#include "app/MainWindowControl.h"

#include "app/ControlServer.h"
#include "app/SingleInstance.h"
#include "app/Tfrmmain.h"
#include "shell/LineCatalogue.h"
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "supervision/StatusTexts.h"
#include "vpn/ConnectionControl.h"
#include "vpn/ConnectionSession.h"
#include "vpn/TrafficGuardRequest.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace pxn {

namespace {

// how often to look for the main window until it exists
constexpr int kPhasePollMs = 200;

// The measured latency of the named line in the list, in milliseconds.
QJsonValue latencyOf(const Tfrmmain& w, const QString& line)
{
    // The first row with the name decides; a line that is not in the list gives null.
    const LineListModel& model = w.lineList()->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.row(row).name != line)
            continue;
        bool number = false;
        const int ms = model.row(row).delay.toInt(&number);
        // A delay of "35" becomes the number 35. Text that is not a whole number gives JSON null
        // rather than an undefined value, so status() still carries the latencyMs key.
        return number ? QJsonValue(ms) : QJsonValue();
    }
    return {};
}

} // namespace

MainWindowControl::MainWindowControl(AppContext& context, QObject* parent)
    : ClientControl(parent), m_context(context)
{
    // Seeded before the first poll, so the phase at start-up is not announced as a change.
    m_phase = derivePhase();
    m_poll.setInterval(kPhasePollMs);
    connect(&m_poll, &QTimer::timeout, this, &MainWindowControl::update);
    m_poll.start();
}

// Nothing is cached: each call walks the top-level widgets, so callers hold no pointer that could
// outlive the window, and must expect nullptr until there is one.
Tfrmmain* findMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<Tfrmmain*>(w))
            return main;
    }
    return nullptr;
}

QString MainWindowControl::derivePhase() const
{
    // Tested first because disconnectLine() raises the flag while the session may still report a
    // live link.
    if (m_hangingUp)
        return QStringLiteral("hanging-up");
    const Tfrmmain* w = findMainWindow();
    // No window counts as idle, so the waiting flag can show even then.
    const ConnectionPhase now = w ? w->connection().session().phase() : ConnectionPhase::Idle;
    // a link hung up for want of a network waits for it rather than idling
    if (m_waitingForNetwork && now != ConnectionPhase::Connected &&
        now != ConnectionPhase::HangingUp)
        return QStringLiteral("waiting-for-network");
    return connectionPhaseName(now);
}

QString MainWindowControl::phase() const
{
    return derivePhase();
}

void MainWindowControl::update()
{
    // the session says each change at once; the poll finds the window first
    if (Tfrmmain* w = findMainWindow(); w && !m_followsSession) {
        // update() runs again on each phase change; without this flag every run would add another
        // connection to the session's signal.
        m_followsSession = true;
        m_poll.stop(); // from here the session tells every change
        connect(&w->connection().session(), &ConnectionSession::phaseChanged, this,
                [this](ConnectionPhase, ConnectionPhase to, quint32 code) {
                    // Stored before update() announces the phase, so a listener that asks
                    // lastIdleCode() on "idle" gets the code of this ending and not of the one
                    // before.
                    if (to == ConnectionPhase::Idle)
                        m_lastIdleCode = code;
                    update();
                });
    }
    const QString now = derivePhase();
    if (now == m_phase)
        return;
    // Stored before the signal goes out, so a listener that calls update() from its slot does not
    // set off the same announcement again.
    m_phase = now;
    emit phaseChanged(now);
}

void MainWindowControl::setWaitingForNetwork(bool waiting)
{
    // Clearing the flag while the session is idle announces "idle", though no link was hung up;
    // NetworkReconnect::phaseChanged() allows for that.
    m_waitingForNetwork = waiting;
    update();
}

QJsonObject MainWindowControl::status() const
{
    const ClientState& state = m_context.state;
    QJsonObject status{{QStringLiteral("phase"), derivePhase()},
                       {QStringLiteral("loggedIn"), state.LoggedIn},
                       {QStringLiteral("blocked"), state.TrafficBlocked},
                       {QStringLiteral("redials"), state.RedialCount}};
    // why traffic is blocked, or why the kill switch asked for is not there
    const QString guard = trafficGuardNote(state, m_context.texts());
    if (!guard.isEmpty())
        status.insert(QStringLiteral("guard"), guard);
    // Without a window the answer ends with the fields above, so a reader of the status must cope
    // with the later keys being absent.
    const Tfrmmain* w = findMainWindow();
    if (!w)
        return status;
    const QString line = w->IPAddrTxt->currentText();
    status.insert(QStringLiteral("line"), line);
    status.insert(QStringLiteral("area"), w->AreaTxt2->currentText());
    status.insert(QStringLiteral("protocol"),
                  w->rb_lp2p->isChecked() ? QStringLiteral("l2tp") : QStringLiteral("pptp"));
    status.insert(QStringLiteral("statusText"), w->statuslabel->text());
    status.insert(QStringLiteral("latencyMs"), latencyOf(*w, line));
    if (state.Connected) {
        ConnectionSession& session = w->connection().session();
        // Both times are day counts, so a difference of 0.25 becomes 21600 seconds. Rounding
        // matters because a fraction of a day is rarely exact in binary, and cutting off could
        // lose a second.
        const double days = toDayCount(m_context.clock.now()) - state.ConnectedAt;
        status.insert(QStringLiteral("onlineSeconds"), qint64(std::llround(days * 86400.0)));
        status.insert(QStringLiteral("addresses"),
                      QJsonObject{{QStringLiteral("local"), session.tunnelAddress()},
                                  {QStringLiteral("server"), state.ServerAddress}});
        if (session.statistics()) {
            const ConnectionSession::Counters counters = session.counters();
            status.insert(
                QStringLiteral("traffic"),
                QJsonObject{{QStringLiteral("sentBytes"), qint64(counters.sent)},
                            {QStringLiteral("receivedBytes"), qint64(counters.received)}});
        }
    }
    return status;
}

// An empty answer also promises that the window exists: the three actions dereference
// findMainWindow() right after it without a test of their own.
QString MainWindowControl::refusalToAct() const
{
    const Tfrmmain* w = findMainWindow();
    if (!w || !m_context.state.LoggedIn)
        return QStringLiteral("not logged in yet");
    if (m_context.clock.closing())
        return QStringLiteral("the client is closing");
    return {};
}

bool MainWindowControl::selectLine(Tfrmmain& w, const QString& line)
{
    // An empty name means the line already chosen in the window, which fails only when nothing is
    // selected.
    if (line.isEmpty())
        return w.IPAddrTxt->currentIndex() >= 0;
    const std::shared_ptr<LineCatalogue> catalogue = m_context.state.LineCatalogue;
    if (!catalogue)
        return false;
    // Areas are searched in catalogue order, so a name found in two areas selects the first.
    for (const QString& area : catalogue->areaNames()) {
        const QStringList lines = catalogue->lineNames(area);
        if (!lines.contains(line))
            continue;
        const int areaIndex = w.AreaTxt2->findText(area, Qt::MatchExactly);
        if (areaIndex < 0)
            return false;
        // the area's change fills the line list as a user's choice does
        w.AreaTxt2->setCurrentIndex(areaIndex);
        // Setting the index an area box already has emits no change signal, so the line list may
        // not have been refilled; it is then filled here from the catalogue.
        if (w.IPAddrTxt->findText(line, Qt::MatchExactly) < 0) {
            w.IPAddrTxt->clear();
            w.IPAddrTxt->addItems(lines);
        }
        w.IPAddrTxt->setCurrentIndex(w.IPAddrTxt->findText(line, Qt::MatchExactly));
        return true;
    }
    return false;
}

QString MainWindowControl::connectLine(const QString& line)
{
    if (const QString refusal = refusalToAct(); !refusal.isEmpty())
        return refusal;
    Tfrmmain& w = *findMainWindow();
    const QString now = derivePhase();
    // Only these two phases are refused. "dropped" and "waiting-for-network" pass, so a lost link
    // can be dialled again without a disconnect first.
    if (now == QLatin1String("connected") || now == QLatin1String("dialling"))
        return QStringLiteral("already %1; disconnect first").arg(now);
    if (!w.btn_conn->isEnabled())
        return QStringLiteral("connecting is not possible now (a latency test or a line change "
                              "is running)");
    if (!selectLine(w, line))
        return line.isEmpty() ? QStringLiteral("no line selected")
                              : QStringLiteral("no line named \"%1\"").arg(line);
    emit w.connectRequested();
    update();
    // The phase is read straight after the signal, so this counts on the dial starting within the
    // emit. An empty answer means the dial has begun, not that the link is up.
    const QString after = derivePhase();
    if (after == QLatin1String("dialling") || after == QLatin1String("connected"))
        return {};
    // The window's status text serves as the reason; the fixed sentence covers an empty label.
    const QString said = w.statuslabel->text();
    return said.isEmpty() ? QStringLiteral("the dial did not start") : said;
}

QString MainWindowControl::disconnectLine()
{
    if (const QString refusal = refusalToAct(); !refusal.isEmpty())
        return refusal;
    Tfrmmain& w = *findMainWindow();
    // "waiting-for-network" is not idle, so a disconnect is accepted there and clears the waiting
    // flag below.
    if (derivePhase() == QLatin1String("idle"))
        return QStringLiteral("not connected");
    // Raised and announced before the signal, so watchers see "hanging-up" even when the hang-up
    // finishes within the emit. Session changes during it stay hidden behind this phase.
    m_hangingUp = true;
    update();
    emit w.disconnectRequested();
    // Both flags must be down before the last update(), or derivePhase() would go on reporting
    // them instead of the session's own phase.
    m_hangingUp = false;
    m_waitingForNetwork = false;
    update();
    return {};
}

QString MainWindowControl::nextLine()
{
    if (const QString refusal = refusalToAct(); !refusal.isEmpty())
        return refusal;
    Tfrmmain& w = *findMainWindow();
    if (w.onechangetime->isActive())
        return QStringLiteral("the line was changed moments ago; wait about half a minute "
                              "between changes");
    if (m_context.state.HotKeyEnabled != kSettingOn)
        return QStringLiteral("the one-key line change is off in the settings");
    // The outcome is not looked at: the empty answer says only that the change was triggered.
    w.onechangeline->trigger();
    update();
    return {};
}

void attachCommandLineControl(SingleInstance& instance, ClientControl& client)
{
    // The instance owns the server and deletes it with itself. The server keeps a reference to the
    // client, which therefore has to outlive it.
    auto* server = new ControlServer(client, &instance);
    QObject::connect(&instance, &SingleInstance::requestReceived, server, &ControlServer::serve);
}

} // namespace pxn
