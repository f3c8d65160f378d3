/*
 * Takes a connect click through to a started dial. The click locks the controls, releases the
 * previous entry, looks the line up in the catalogue, fills the phonebook entry held by the
 * session, resolves the account, writes the entry and dials. Steps that process window messages
 * can outlive the window, so a session ticket is taken first and checked again after them. Server
 * address, line type and entry name travel through the shared ClientState, which
 * ResolveDialAccount reads, so they must be set in that order. Failures after the lock mostly
 * reopen the window through the Disconnector; a dial that does not start applies the idle controls
 * instead.
 */
#include "vpn/Connector.h"

#include "account/AccountHashes.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/DayCount.h"
#include "shell/Decoders.h"
#include "shell/HttpClient.h"
#include "shell/LineCatalogue.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"
#include "shell/SplitRule.h"
#include "vpn/ConnectMessages.h"
#include "vpn/ConnectionSession.h"
#include "vpn/ControlSets.h"
#include "vpn/DialAccount.h"
#include "vpn/Disconnector.h"
#include "vpn/EntryProfile.h"
#include "vpn/L2tpPreparation.h"
#include "vpn/L2tpReadiness.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasEdt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

namespace pxn {

namespace {

// Shortest configured change interval that is honoured; anything below it leaves the timer
// unarmed.
constexpr int kAutoChangeMinimumSeconds = 30;

} // namespace

// The random seed serves until seedUniqueIdDigits replaces the whole generator.
Connector::Connector(AppContext& context, MainControls& window, ConnectionSession& session,
                     ControlSets& controls, Disconnector& disconnector, L2tpPreparation& l2tp)
    : m_context(context), m_window(window), m_l2tp(l2tp), m_session(session), m_controls(controls),
      m_disconnector(disconnector), m_digits(std::random_device{}())
{
}

void Connector::btn_connClick()
{
    connectLine(true);
}

void Connector::btn_conn2Click()
{
    connectLine(false);
}

void Connector::rb_pptpClick()
{
    m_window.protocollabel->setText(m_context.texts()(kProtocolPptp));
}

void Connector::rb_lp2pClick()
{
    m_window.protocollabel->setText(m_context.texts()(kProtocolL2tp));
}

// Shows the advice, then runs the full disconnect, which unlocks the controls and releases the
// entry. Callers only have to return.
void Connector::failWithTroubleshooting(const QString& reason)
{
    // the platform's reason goes beneath the advice
    m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                       troubleshootingMessage(m_context.texts(), reason));
    m_disconnector.btn_disconnClick();
}

// Both connect buttons end here; they differ only in whether a successful start may arm the
// automatic line change.
void Connector::connectLine(bool armAutoChange)
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    const Texts texts = m_context.texts();

    // A persistent index keeps pointing at the same tree row when the model moves rows. It is
    // stored before the checks below, so a refused click updates it too.
    state.CurrentLineNode = QPersistentModelIndex(w.vt1->currentIndex());
    // Nothing is locked yet, so this return needs no clean-up.
    if (w.IPAddrTxt->currentText().trimmed().isEmpty()) {
        w.IPAddrTxt->setFocus();
        return;
    }
    // The components exist from the window's creation on; without them there is nothing to dial.
    if (!m_session.isOpen())
        return;
    // every wait below processes window messages: the window may close in it
    const ConnectionSession::Ticket ticket = m_session.ticket();
    // edt refers to an object the session owns, so after a wait it may be touched only once the
    // ticket has proved current.
    TMagRasEdt& edt = *m_session.entry();

    QWidget* const locked[] = {w.IPAddrTxt, w.AreaTxt2,    w.routetype,     w.btn_conn,
                               w.rb_pptp,   w.rb_lp2p,     w.cesu,          w.btn_speed,
                               w.vt1,       w.linenametxt, w.linenamesearch};
    for (QWidget* control : locked)
        control->setEnabled(false);
    w.btn_disconn->setEnabled(true);
    // The phase changes before the old entry is released, so that release already runs as part of
    // the new attempt.
    m_session.enter(ConnectionPhase::Dialling);
    ReleaseDialEntry();
    if (!m_session.stillCurrent(ticket))
        return;

    const QString lineName = w.IPAddrTxt->currentText();
    // A catalogue that is not loaded gives an empty record and ends like an unknown line.
    const QString record = state.LineCatalogue
                               ? state.LineCatalogue->record(w.AreaTxt2->currentText(), lineName)
                               : QString();
    if (record.isEmpty()) {
        // the window stays locked; the enabled disconnect opens it again
        m_context.messageBoxes.information(w.mainWindow, m_context.applicationTitle,
                                           texts(kCatalogueEntryMissing));
        return;
    }
    // Only two of the five slots are used: 1 holds the encoded server address, 4 the line type
    // that later decides whether the back end is asked.
    const auto fields = splitSlots<5>(record, QStringLiteral(","));
    state.ServerAddress = DecodeShuffled(fields[1], m_context.settings.decoder);
    state.LineType = fields[4];

    w.statusPanel(0)->setText(texts(kConnectingPanel));
    w.statuslabel->setText(texts(kConnectingStatus));
    w.statuslabel->setToolTip(QString()); // an earlier dial's failure reason
    w.linelabel->setText(texts(kDialLinePrefix) + lineName);

    // The defaults come first, because the later steps overwrite only some of the properties and
    // rely on the rest.
    edt.PPPDefault();
    edt.PBLocation = m_session.phonebook();

    VpnProtocol protocol = VpnProtocol::Pptp;
    if (w.rb_lp2p->isChecked()) {
        protocol = VpnProtocol::L2tp;
        // The fallback changes this attempt only: the L2TP button stays checked, and
        // EnsureL2tpReady has already told the user.
        if (m_l2tp.EnsureL2tpReady() == L2tpReadiness::SettingsNotAccessible)
            protocol = VpnProtocol::Pptp;
        if (m_context.clock.closing() || !m_session.stillCurrent(ticket))
            return;
    }
    // Must precede applyEntryEncryption, which reads the device name set here.
    applyVpnDevice(edt, protocol, texts);
    edt.DeviceType = QStringLiteral("vpn");
    edt.bPreviewUserPw = true;
    edt.bPreviewPhoneNumber = true;
    // A VPN entry carries the server's address where a modem entry has its phone number.
    edt.LocalPhoneNumber = state.ServerAddress;

    // No clean-up on false: either the session is gone or ResolveDialAccount has already
    // disconnected.
    if (!ResolveDialAccount())
        return;

    // One reading of the clock serves both names, so the entry name and the unique id carry the
    // same time.
    const QDateTime now = m_context.clock.now();
    state.RasEntryName = rasEntryNameAt(now);
    state.UniqueId = uniqueIdAt(now, m_digits);

    applyEntryEncryption(edt, w.sCheckBox1->isChecked(), texts);

    // The flag goes up even when no route type is chosen and nothing is emitted, so later connects
    // skip this block while it is set.
    if (!m_session.routesAdded()) {
        if (w.routetype->currentIndex() == 0 || !w.routetype->currentText().isEmpty())
            emit addroutes();
        m_session.setRoutesAdded(true);
    }

    quint32 written = edt.PutAllEntryProps(state.RasEntryName);
    // One retry only: if the session can switch to the user's phonebook after this error, the same
    // entry is written there.
    if (written != 0 && m_session.moveToUserPhonebook(written)) {
        edt.PBLocation = m_session.phonebook();
        written = edt.PutAllEntryProps(state.RasEntryName);
    }
    if (written != 0) {
        failWithTroubleshooting(edt.LastError());
        return;
    }
    if (edt.PutDialProps(state.RasEntryName) != 0) {
        failWithTroubleshooting(edt.LastError());
        return;
    }

    // Receivers may run for a while, so the ticket is checked once more before dialling.
    emit aboutToDial();
    if (!m_session.stillCurrent(ticket))
        return;
    // Zero means the dial was started. Any other code is shown before the session's text: 691
    // appears as "691-" and that text, after the prefix.
    const quint32 result = m_session.startDial(state.RasEntryName);
    if (result != 0) {
        // the routes stay in place: RoutesAdded remains set
        w.statuslabel->setText(texts(kDialStartErrorPrefix) + QString::number(result) +
                               QLatin1Char('-') + m_session.statusText());
        m_controls.applyIdleControls(result);
        ReleaseDialEntry();
        return;
    }

    ensureRunning(w.dialupstatus);
    ensureRunning(w.Timer2);
    w.btn_conn->setEnabled(false);
    ensureRunning(w.rast12);
    ensureRunning(w.dialupcheck);
    w.datalabel->clear();
    state.ConnectedAt = toDayCount(m_context.clock.now());

    // Needs the setting "2" and a whole number of seconds. "30" arms the timer with 30 + 10 = 40
    // seconds; "29" and "30.5" do not arm it. Widening to qint64 keeps the addition from
    // overflowing.
    if (armAutoChange && state.AutoChangeEnabled == QLatin1String("2") &&
        !state.AutoChangeSeconds.isEmpty()) {
        bool whole = false;
        const int seconds = state.AutoChangeSeconds.toInt(&whole);
        if (whole && seconds >= kAutoChangeMinimumSeconds) {
            setTimerInterval(w.autochangeline, secondsToTimerMs(qint64(seconds) + 10));
            ensureRunning(w.autochangeline);
        }
    }
}

void Connector::ReleaseDialEntry()
{
    m_session.releaseDialEntry();
}

// Needs LineType and ServerAddress from connectLine. Type "4" is settled locally without a
// request; an empty type goes to the back end.
bool Connector::ResolveDialAccount()
{
    ClientState& state = m_context.state;
    if (!m_session.isOpen())
        return false;
    const ConnectionSession::Ticket ticket = m_session.ticket();
    TMagRasEdt& edt = *m_session.entry();
    const Texts texts = m_context.texts();

    if (const auto local = localDialAccount(state.LineType, state.LoginUser, state.LoginPassword)) {
        edt.UserName = local->userName;
        edt.Password = local->password;
        state.DialWithAccountCredentials = local->withAccountCredentials;
        return true;
    }

    state.CheckCode = checkCodeOf({state.CheckKey1, state.CheckKey2}, m_context.settings);
    const HttpReply reply = m_context.http.postForm(
        serviceUrl(state.ServiceNode, kIpcheckPath),
        ipcheckFields(state.ServerAddress, state.LoginUser, state.LoginPassword, state.CheckCode),
        HttpClient::kCredentialTimeoutMs);
    // A failed request becomes an empty answer, so both share the branch below and
    // dialAccountFromAnswer never gets an empty string.
    const QString answer = reply.ok ? reply.body : QString();
    // the window may be closed while its messages run: the attempt ends there
    if (!m_context.clock.processMessages() || !m_session.stillCurrent(ticket))
        return false;

    if (answer.isEmpty()) {
        // Disconnect first: it writes its own status text, which would replace the reason set on
        // the next line.
        m_disconnector.btn_disconnClick();
        m_window.statuslabel->setText(texts(kIpcheckNoAnswer));
        return false;
    }
    const DialAccount account =
        dialAccountFromAnswer(answer, state.LoginUser, state.LoginPassword, m_context.settings);
    edt.UserName = account.userName;
    edt.Password = account.password;
    state.DialWithAccountCredentials = account.withAccountCredentials;
    // An empty name is how an answer of no known form shows up here.
    if (edt.UserName.isEmpty()) {
        m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                           texts(kIpcheckNoAccount));
        m_disconnector.btn_disconnClick();
        return false;
    }
    return true;
}

} // namespace pxn
