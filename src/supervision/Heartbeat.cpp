#include "supervision/Heartbeat.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"
#include "supervision/CheckMessages.h"
#include "supervision/StatusTexts.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasPer.h"

#include <QLabel>

namespace pxn {

namespace {

const QString kStatuscheckPath = QStringLiteral("/sysadmin/useradmin/statuscheckpxn67.php");
constexpr quint16 kConnectedState = 8192;
constexpr double kMsPerDay = 86400000.0;

} // namespace

void Heartbeat::statuscheckTimer()
{
    ClientState& state = m_context.state;
    if (!state.RasCon)
        return;
    TMagRasCon& con = *state.RasCon;
    con.CurrentStatusEx(state.RasConnHandle, 0);
    if (state.RasPer)
        state.RasPer->setWatchedHandle(1, state.RasConnHandle);
    if (con.ConnectState() != kConnectedState)
        return;

    quint32 sent = 0;
    quint32 received = 0;
    if (state.RasPer) {
        state.RasPer->GetPerfStats();
        sent = state.RasPer->StatsXmit();
        received = state.RasPer->StatsRecv();
    }
    const QString tunnelAddress =
        con.GetProtocolEx(state.RasConnHandle) == 0 ? con.ClientIP : QString();
    // the entry normally went on success; while it is there it names the
    // server, and later reports keep naming it after the entry has gone
    if (con.GetEntryProperties() == 0)
        state.ServerAddress = con.PhoneCanonical;
    const QString serverAddress = state.ServerAddress;
    const qint64 onlineMs =
        qRound64((toDayCount(m_context.clock.now()) - state.ConnectedAt) * kMsPerDay);

    const FormFields fields{
        {QStringLiteral("serverip"), serverAddress},
        {QStringLiteral("userpeerip"), state.ClientPublicIp},
        {QStringLiteral("clientip"), tunnelAddress},
        {QStringLiteral("uniqueid"), state.UniqueId},
        {QStringLiteral("username"), state.LoginUser},
        {QStringLiteral("xmitdata"), QString::number(sent)},
        {QStringLiteral("recvdata"), QString::number(received)},
        {QStringLiteral("onlinetime"), QString::number(onlineMs)},
    };
    const HttpReply reply = m_context.http.postForm(serviceUrl(state.ServiceNode, kStatuscheckPath),
                                                    fields, HttpClient::kPostTimeoutMs);
    // the window may be closed while its messages run: nothing more then
    if (!m_context.clock.processMessages())
        return;
    if (!reply.ok) {
        qCInfo(lcSupervision) << "heartbeat not delivered:" << reply.error;
        return;
    }
    if (reply.body != m_context.settings.heartbeatMarker)
        return;

    if (disconnect)
        disconnect();
    if (m_context.clock.closing())
        return;
    const Texts texts = m_context.texts();
    m_window.statuslabel->setText(texts(kCheckDisconnectedStatus));
    m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                       texts(kTooManyComputers));
}

} // namespace pxn
