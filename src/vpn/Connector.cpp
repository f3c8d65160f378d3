#include "vpn/Connector.h"

#include "account/AccountHashes.h"
#include "lines/LineCatalogue.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/Decoders.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"
#include "shell/SplitRule.h"
#include "supervision/ControlSets.h"
#include "supervision/StatusTexts.h"
#include "vpn/ConnectMessages.h"
#include "vpn/DialAccount.h"
#include "vpn/EntryProfile.h"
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

constexpr int kHangUpWaitMs = 3000;
constexpr int kAutoChangeMinimumSeconds = 30;

} // namespace

Connector::Connector(AppContext& context, MainControls& window, ControlSets& controls)
    : m_context(context), m_window(window), m_controls(controls), m_digits(std::random_device{}())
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

void Connector::runDisconnect()
{
    if (disconnect)
        disconnect();
}

void Connector::failWithTroubleshooting(const QString& reason)
{
    // the platform's reason goes beneath the advice
    m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                       troubleshootingMessage(m_context.texts(), reason));
    runDisconnect();
}

void Connector::connectLine(bool armAutoChange)
{
    MainControls& w = m_window;
    ClientState& state = m_context.state;
    const Texts texts = m_context.texts();

    state.CurrentLineNode = QPersistentModelIndex(w.vt1->currentIndex());
    if (w.IPAddrTxt->currentText().trimmed().isEmpty()) {
        w.IPAddrTxt->setFocus();
        return;
    }
    // Both components exist from the window's creation on; without them there is nothing to dial.
    if (!state.RasCon || !state.RasEdt)
        return;
    TMagRasCon& con = *state.RasCon;
    TMagRasEdt& edt = *state.RasEdt;

    QWidget* const locked[] = {w.IPAddrTxt, w.AreaTxt2,    w.routetype,     w.btn_conn,
                               w.rb_pptp,   w.rb_lp2p,     w.cesu,          w.btn_speed,
                               w.vt1,       w.linenametxt, w.linenamesearch};
    for (QWidget* control : locked)
        control->setEnabled(false);
    w.btn_disconn->setEnabled(true);
    state.Connected = false;
    ReleaseDialEntry();
    // the window was closed during the hang-up wait
    if (state.RasCon != &con || state.RasEdt != &edt)
        return;

    const QString lineName = w.IPAddrTxt->currentText();
    const QString record = state.LineCatalogue
                               ? state.LineCatalogue->record(w.AreaTxt2->currentText(), lineName)
                               : QString();
    if (record.isEmpty()) {
        // the window stays locked; the enabled disconnect opens it again
        m_context.messageBoxes.information(w.mainWindow, m_context.applicationTitle,
                                           texts(kCatalogueEntryMissing));
        return;
    }
    const auto fields = splitSlots<5>(record, QStringLiteral(","));
    state.ServerAddress = DecodeShuffled(fields[1], m_context.settings.decoder);
    state.LineType = fields[4];

    w.statusPanel(0)->setText(texts(kConnectingPanel));
    w.statuslabel->setText(texts(kConnectingStatus));
    w.statuslabel->setToolTip(QString()); // an earlier dial's failure reason
    w.linelabel->setText(texts(kDialLinePrefix) + lineName);

    edt.PPPDefault();
    edt.PBLocation = RasPhonebook::AllUsers;

    VpnProtocol protocol = VpnProtocol::Pptp;
    if (w.rb_lp2p->isChecked()) {
        protocol = VpnProtocol::L2tp;
        if (EnsureL2tpReady && EnsureL2tpReady() == L2tpReadiness::SettingsNotAccessible)
            protocol = VpnProtocol::Pptp;
        // the preparation waits with messages: the window may have closed
        if (m_context.clock.closing() || state.RasEdt != &edt)
            return;
    }
    applyVpnDevice(edt, protocol, texts);
    edt.DeviceType = QStringLiteral("vpn");
    edt.bPreviewUserPw = true;
    edt.bPreviewPhoneNumber = true;
    edt.LocalPhoneNumber = state.ServerAddress;

    if (!ResolveDialAccount())
        return;

    const QDateTime now = m_context.clock.now();
    state.RasEntryName = rasEntryNameAt(now);
    state.UniqueId = uniqueIdAt(now, m_digits);

    applyEntryEncryption(edt, w.sCheckBox1->isChecked(), texts);

    if (!state.RoutesAdded) {
        if (w.routetype->currentIndex() == 0 || !w.routetype->currentText().isEmpty()) {
            try {
                if (addroutes)
                    addroutes();
            } catch (...) {
                qCInfo(lcVpn) << "route set-up failed:" << currentExceptionText();
            }
        }
        state.RoutesAdded = true;
    }

    if (edt.PutAllEntryProps(state.RasEntryName) != 0) {
        failWithTroubleshooting(edt.LastError());
        return;
    }
    if (edt.PutDialProps(state.RasEntryName) != 0) {
        failWithTroubleshooting(edt.LastError());
        return;
    }

    con.EntryName = state.RasEntryName;
    con.PBLocation = RasPhonebook::AllUsers;
    state.RasConnHandle = 0;
    quint32 result = con.GetDialParams();
    if (result == 0) {
        RasHandle handle = 0;
        result = con.ConnectEx(handle);
        state.RasConnHandle = handle;
    }

    if (result != 0) {
        // the routes stay in place: RoutesAdded remains set
        w.statuslabel->setText(texts(kDialStartErrorPrefix) + QString::number(result) +
                               QLatin1Char('-') + con.StatusStr());
        m_controls.applyIdleControls();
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
    ClientState& state = m_context.state;
    if (!state.RasCon)
        return;
    TMagRasCon& con = *state.RasCon;
    try {
        if (state.RasConnHandle != 0) {
            con.DisconnectEx(state.RasConnHandle, 0, true, kHangUpWaitMs);
            // the window was closed during the wait; its close released the entry
            if (state.RasCon != &con)
                return;
            state.RasConnHandle = 0;
        }
        if (con.ValidateName(state.RasEntryName) != 0) {
            // only the first active connection, and only when it is the client's own
            con.GetConnection();
            if (con.CurConnName == state.RasEntryName) {
                con.DisconnectEx(con.CurRasConn, 0, false, kHangUpWaitMs);
                if (state.RasCon != &con)
                    return;
            }
            con.EntryName = state.RasEntryName;
            if (con.DeletePhonebook() != 0)
                con.DeletePhonebook();
        }
    } catch (...) {
        qCInfo(lcVpn) << "releasing the dial entry failed:" << currentExceptionText();
    }
}

bool Connector::ResolveDialAccount()
{
    ClientState& state = m_context.state;
    TMagRasEdt& edt = *state.RasEdt;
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
    const QString answer = reply.ok ? reply.body : QString();
    // the window may be closed while its messages run: the attempt ends there
    if (!m_context.clock.processMessages() || state.RasEdt != &edt)
        return false;

    if (answer.isEmpty()) {
        runDisconnect();
        m_window.statuslabel->setText(texts(kIpcheckNoAnswer));
        return false;
    }
    const DialAccount account =
        dialAccountFromAnswer(answer, state.LoginUser, state.LoginPassword, m_context.settings);
    edt.UserName = account.userName;
    edt.Password = account.password;
    state.DialWithAccountCredentials = account.withAccountCredentials;
    if (edt.UserName.isEmpty()) {
        m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                           texts(kIpcheckNoAccount));
        runDisconnect();
        return false;
    }
    return true;
}

} // namespace pxn
