/*
 * Serves parsed requests by calling ClientControl and writing answers to the peer's socket. A
 * status is answered at once and the connection closed; a watcher stays connected and gets a line
 * for each phaseChanged signal. The line actions are confirmed first, run from the event loop in
 * runAction, and answered again at their end, with m_acting letting in one at a time.
 */
#include "app/ControlServer.h"

#include "app/ClientControl.h"

#include <QDateTime>
#include <QLocalSocket>
#include <QTimer>

namespace pxn {

namespace {

// disconnectFromServer closes the socket only after the pending bytes are written, so the answer
// is not cut off.
void answerAndClose(QLocalSocket* peer, const QJsonObject& answer)
{
    peer->write(control::encodeAnswer(answer));
    peer->disconnectFromServer();
}

} // namespace

ControlServer::ControlServer(ClientControl& client, QObject* parent)
    : QObject(parent), m_client(client)
{
    connect(&m_client, &ClientControl::phaseChanged, this, &ControlServer::phaseChanged);
}

// Starts from the full status and then sets the phase to the one passed in, so the event names the
// phase that was signalled whatever status reports.
QJsonObject ControlServer::phaseEvent(const QString& phase) const
{
    QJsonObject event = m_client.status();
    event.insert(QStringLiteral("event"), QStringLiteral("phase"));
    event.insert(QStringLiteral("phase"), phase);
    event.insert(QStringLiteral("time"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    return event;
}

void ControlServer::serve(QLocalSocket* peer, const control::Request& request)
{
    switch (request.verb) {
    case control::Verb::Raise:
        answerAndClose(peer, control::refused(QStringLiteral("unexpected request")));
        return;
    case control::Verb::Status:
        answerAndClose(peer, control::done({{QStringLiteral("status"), m_client.status()}}));
        return;
    case control::Verb::Watch:
        // Entries turn null when their socket is deleted. They have to go before the count, or
        // departed watchers would use up the places.
        m_watchers.removeAll(nullptr);
        if (m_watchers.size() >= kMaxWatchers) {
            answerAndClose(peer, control::refused(QStringLiteral("too many watchers")));
            return;
        }
        m_watchers.append(peer);
        // The current phase goes out at once, which gives the watcher a starting point and meets
        // the command line's limit for a first answer.
        peer->write(control::encodeAnswer(phaseEvent(m_client.phase())));
        return;
    case control::Verb::Connect:
    case control::Verb::Disconnect:
    case control::Verb::NextLine:
        break;
    }
    // A second action is refused, not queued. It can arrive while the first is still running,
    // because the event loop keeps turning during an action.
    if (m_acting) {
        answerAndClose(peer, control::refused(QStringLiteral("another command is still running")));
        return;
    }
    // Set here and not in runAction, so a request that arrives before the timer fires is refused
    // too.
    m_acting = true;
    peer->write(control::encodeAnswer(control::accepted()));
    // the actions wait with the window's messages running: not inside this read
    QTimer::singleShot(
        0, this, [this, p = QPointer<QLocalSocket>(peer), request] { runAction(p, request); });
}

// peer is a guarded pointer because the socket may be deleted before the action starts or while it
// runs.
void ControlServer::runAction(QPointer<QLocalSocket> peer, const control::Request& request)
{
    QString refusal;
    switch (request.verb) {
    case control::Verb::Connect:
        refusal = m_client.connectLine(request.line);
        break;
    case control::Verb::Disconnect:
        refusal = m_client.disconnectLine();
        break;
    case control::Verb::NextLine:
        refusal = m_client.nextLine();
        break;
    default:
        break;
    }
    // Cleared before the peer is looked at; otherwise a caller that left early would block every
    // later action.
    m_acting = false;
    // The action has been carried out either way; only its answer is dropped.
    if (!peer)
        return;
    // The phase is read after the action, so it shows the result and not the state at the request.
    answerAndClose(peer, refusal.isEmpty()
                             ? control::done({{QStringLiteral("phase"), m_client.phase()}})
                             : control::refused(refusal));
}

void ControlServer::phaseChanged(const QString& phase)
{
    m_watchers.removeAll(nullptr);
    if (m_watchers.isEmpty())
        return;
    // Encoded once, so all watchers get the same line with the same time.
    const QByteArray line = control::encodeAnswer(phaseEvent(phase));
    for (const QPointer<QLocalSocket>& watcher : std::as_const(m_watchers)) {
        // A closed socket may not be deleted yet; it is passed over until its entry turns null.
        if (watcher->state() != QLocalSocket::ConnectedState)
            continue;
        // A watcher that has stopped reading is cut off, since its unsent lines would otherwise
        // pile up in memory.
        if (watcher->bytesToWrite() > kMaxUnreadBytes) {
            watcher->abort();
            continue;
        }
        watcher->write(line);
    }
}

} // namespace pxn
