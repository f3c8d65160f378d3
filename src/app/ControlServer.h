#pragma once

#include "app/ControlProtocol.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QLocalSocket;

namespace pxn {

class ClientControl;

// Serves the command line's requests on the single-instance socket: status
// at once, the actions one at a time (each answered "accepted" first, then
// with its outcome), and watchers that get one line per phase change.
class ControlServer final : public QObject
{
    Q_OBJECT
public:
    explicit ControlServer(ClientControl& client, QObject* parent = nullptr);

    void serve(QLocalSocket* peer, const control::Request& request);

    static constexpr int kMaxWatchers = 16;
    // A watcher that leaves more than this unread is dropped.
    static constexpr qint64 kMaxUnreadBytes = 64 * 1024;

private:
    void runAction(QPointer<QLocalSocket> peer, const control::Request& request);
    void phaseChanged(const QString& phase);
    QJsonObject phaseEvent(const QString& phase) const;

    ClientControl& m_client;
    QList<QPointer<QLocalSocket>> m_watchers;
    bool m_acting = false;
};

} // namespace pxn
