/*
 * Gathers the figures of the running connection, posts them as a form and compares the reply with
 * a marker from the settings. Only a reply equal to the marker hangs up and shows a message; a
 * failed post is logged and leaves the connection alone. The window can close during the message
 * handling or the hang-up, so each is followed by a check before a control is touched.
 */
#include "supervision/Heartbeat.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/DayCount.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"
#include "supervision/CheckMessages.h"
#include "vpn/ConnectionSession.h"
#include "vpn/Disconnector.h"

#include <QLabel>

namespace pxn {

namespace {

const QString kStatuscheckPath = QStringLiteral("/sysadmin/useradmin/statuscheckpxn67.php");
constexpr double kMsPerDay = 86400000.0;

} // namespace

void Heartbeat::statuscheckTimer()
{
    ClientState& state = m_context.state;
    // Refreshed first, so that no report goes out for a connection found to be down.
    if (!m_session.refreshIsUp())
        return;

    const ConnectionSession::Counters counters = m_session.counters();
    const QString tunnelAddress = m_session.tunnelAddress();
    // the entry normally went on success; while it is there it names the
    // server, and later reports keep naming it after the entry has gone
    if (const std::optional<QString> entryServer = m_session.entryServerAddress())
        state.ServerAddress = *entryServer;
    const QString serverAddress = state.ServerAddress;
    // Both times are day counts with a fraction, so the difference is scaled to milliseconds: 0.25
    // days gives 21600000. Rounding keeps a product that lands just under a whole number from
    // losing a millisecond.
    const qint64 onlineMs =
        qRound64((toDayCount(m_context.clock.now()) - state.ConnectedAt) * kMsPerDay);

    const FormFields fields{
        {QStringLiteral("serverip"), serverAddress},
        {QStringLiteral("userpeerip"), state.ClientPublicIp},
        {QStringLiteral("clientip"), tunnelAddress},
        {QStringLiteral("uniqueid"), state.UniqueId},
        {QStringLiteral("username"), state.LoginUser},
        {QStringLiteral("xmitdata"), QString::number(counters.sent)},
        {QStringLiteral("recvdata"), QString::number(counters.received)},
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
    // An error page or other unexpected text counts as no verdict and keeps the connection.
    if (reply.body != m_context.settings.heartbeatMarker)
        return;

    m_disconnector.btn_disconnClick();
    if (m_context.clock.closing())
        return;
    const Texts texts = m_context.texts();
    m_window.statuslabel->setText(texts(kCheckDisconnectedStatus));
    m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                       texts(kTooManyComputers));
}

} // namespace pxn
