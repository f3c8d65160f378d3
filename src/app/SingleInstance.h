#pragma once

#include "app/ControlProtocol.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalSocket;

namespace pxn {

// One client per user and settings: the first start holds a lock in the
// user's runtime folder and listens on a socket beside it; a later start on
// the same settings asks it to bring its window to the front and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim
    {
        First,       // this process runs the client and listens
        HandedOver,  // another client runs; it was asked to come to the front
        NoAnswer,    // another client holds the lock but does not answer
        Unavailable, // no usable runtime folder or socket: run without the check
    };

    // folder: the user's runtime folder for the client; settingsPath: the
    // user's settings hive, which the instances must not share (a file, or
    // kRegistryPrefix and a registry key).
    SingleInstance(const QString& folder, const QString& settingsPath);
    ~SingleInstance() override;

    // Bounded: gives a starting first client a few seconds to listen.
    Claim claim(QString* why = nullptr);

    // The user's folder for the lock: $XDG_RUNTIME_DIR/pxnclient (Qt's
    // private fallback when it is not set); on Windows the user's local
    // application data.
    static QString defaultFolder();
    // Where the client on these settings listens: a socket in the folder; on
    // Windows a named pipe whose name carries the user's SID.
    static QString socketPathFor(const QString& folder, const QString& settingsPath);
    // Whether the server a connected socket reached runs as this user, as
    // a caller checks before it sends anything.
    static bool serverIsOwn(QLocalSocket& socket, QString* why = nullptr);

    // Begins settingsPath when the settings are a registry key, not a file.
    static constexpr const char* kRegistryPrefix = "registry:";

    // Connections served at once; a further one is closed at once.
    static constexpr int kMaxPeers = 32;

signals:
    // A later start asked for the window.
    void activationRequested();
    // A command line's request other than the raise; the receiver answers on
    // peer and closes it (it is deleted once it disconnects).
    void requestReceived(QLocalSocket* peer, const pxn::control::Request& request);

private:
    bool listen(QString* why);
    bool askRunning(QString* why);
    void readRequest(QLocalSocket* peer);

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    int m_peers = 0;
};

} // namespace pxn
