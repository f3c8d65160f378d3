/*
 * Makes the settings path into a key that names both a lock file and a local socket, and lets
 * claim() settle which process runs the client. The process that gets the lock goes on to listen;
 * a later one connects, checks who owns the server and asks for the raise. Incoming lines pass
 * through readRequest(), which answers the raise itself and hands other valid requests out by
 * signal. The object must live as long as the client, since it owns both lock and server.
 */
#include "app/SingleInstance.h"

#include "app/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace pxn {

namespace {

// Both end in a newline because each side waits for canReadLine() before it reads.
const QByteArray kRequest = "raise\n";
const QByteArray kAnswer = "ok\n";
constexpr int kAnswerBoundMs = 5000;

// short and fixed in length: a socket path has a small limit. A file is
// named by its absolute path, so any spelling finds the same client; settings
// in the Windows registry by their key.
QString instanceKey(const QString& settingsPath)
{
    const QString name = settingsPath.startsWith(QLatin1String(SingleInstance::kRegistryPrefix))
                             ? settingsPath
                             : QDir::cleanPath(QFileInfo(settingsPath).absoluteFilePath());
    // Sixteen hex digits are the first 8 of the hash's 32 bytes.
    return QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& settingsPath)
{
    const QString key = instanceKey(settingsPath);
    m_lockPath = folder + QStringLiteral("/instance-") + key + QStringLiteral(".lock");
    m_socketPath = instance_channel::serverName(folder, key);
}

QString SingleInstance::socketPathFor(const QString& folder, const QString& settingsPath)
{
    return instance_channel::serverName(folder, instanceKey(settingsPath));
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    return instance_channel::defaultFolder();
}

bool SingleInstance::serverIsOwn(QLocalSocket& socket, QString* why)
{
    return instance_channel::serverIsOwn(socket, why);
}

SingleInstance::Claim SingleInstance::claim(QString* why)
{
    const QString folder = QFileInfo(m_lockPath).absolutePath();
    if (!instance_channel::prepareFolder(folder, why))
        return Claim::Unavailable;
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // held for the whole run: only a holder that ended frees it
    m_lock->setStaleLockTime(0);

    QElapsedTimer waited;
    waited.start();
    do {
        if (m_lock->tryLock(0))
            return listen(why) ? Claim::First : Claim::Unavailable;
        // LockFailedError means that somebody else holds the lock, which is worth waiting for;
        // other errors end the claim at once.
        if (m_lock->error() != QLockFile::LockFailedError) {
            setWhy(why, m_lockPath + QStringLiteral(": cannot take the lock"));
            return Claim::Unavailable;
        }
        // In a do-while, continue goes to the time check, so even this path stays within the
        // bound; it only skips the request and the pause.
        if (instance_channel::removeDeadLock(m_lockPath))
            continue;
        if (askRunning(why))
            return Claim::HandedOver;
        // the holder may still be starting, or may have just ended
        QThread::msleep(100);
    } while (waited.elapsed() < kAnswerBoundMs);

    qint64 pid = 0;
    QString host, application;
    m_lock->getLockInfo(&pid, &host, &application);
    setWhy(why, QStringLiteral("another client (process %1) runs on these settings but does not "
                               "answer")
                    .arg(pid));
    return Claim::NoAnswer;
}

// Called with the lock held, so the socket removed here is not that of another client holding the
// same lock.
bool SingleInstance::listen(QString* why)
{
    // a socket left by a client that ended without cleaning up
    instance_channel::removeLeftover(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) {
        setWhy(why, m_socketPath + QStringLiteral(": ") + m_server.errorString());
        return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            if (m_peers >= kMaxPeers) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            ++m_peers;
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            // Counted down when the object is destroyed, not at the disconnect, so a peer awaiting
            // deletion still takes a place.
            connect(peer, &QObject::destroyed, this, [this] { --m_peers; });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
        }
    });
    return true;
}

void SingleInstance::readRequest(QLocalSocket* peer)
{
    // one request per connection: later bytes are not read
    if (peer->property("pxnAsked").toBool())
        return;
    if (!peer->canReadLine()) {
        // a peer that never ends its line gets no more than that
        if (peer->bytesAvailable() >= control::kMaxRequestBytes)
            peer->abort();
        return;
    }
    peer->setProperty("pxnAsked", true);
    // A line longer than the limit comes back cut, without its newline, and is refused below as
    // too long.
    const QByteArray line = peer->readLine(control::kMaxRequestBytes + 1);
    if (line == kRequest) {
        peer->write(kAnswer);
        peer->disconnectFromServer();
        emit activationRequested();
        return;
    }
    QString why = QStringLiteral("request too long");
    const std::optional<control::Request> request =
        line.endsWith('\n') ? control::parseRequest(line, &why) : std::nullopt;
    if (!request) {
        peer->write(control::encodeAnswer(control::refused(why)));
        peer->disconnectFromServer();
        return;
    }
    // The peer stays open here, as the answer is the receiver's to write.
    emit requestReceived(peer, *request);
}

bool SingleInstance::askRunning(QString* why)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // This also fails while the first client is not listening yet; claim() then tries again.
    if (!socket.waitForConnected(500)) {
        setWhy(why, socket.errorString());
        return false;
    }
    if (!serverIsOwn(socket, why))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(1000))
        return false;
    // Each wait has its own 2000 ms; silence or a closed connection ends the loop.
    while (!socket.canReadLine() && socket.waitForReadyRead(2000)) {
    }
    // One byte more than the answer is read, so a longer line such as "okay" cannot match "ok\n".
    return socket.readLine(kAnswer.size() + 1) == kAnswer;
}

} // namespace pxn
