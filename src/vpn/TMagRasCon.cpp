/*
 * Dials, queries and hangs up connections through Ras. The methods that return a code end in done,
 * which keeps the reason for LastError, while the dial's state and text live in the Shared block
 * under a mutex, because notifications come from another thread. ConnectEx gives each dial a
 * generation number, and a report with any other number than the latest is dropped. EntryName and
 * PBLocation must be set before a dial, and the credentials filled in, by GetDialParams or by the
 * caller.
 */
#include "vpn/TMagRasCon.h"

#include "shell/LogCategories.h"

#include <QThread>
#include <mutex>

namespace pxn {

// Owned by the component; a notifier locks it only for the length of one report. The mutex guards
// every field, so none may be touched without it.
struct TMagRasCon::Shared
{
    mutable std::mutex mutex;
    quint64 generation = 0; // of the latest ConnectEx; older dials are not heard
    RasHandle dialHandle = 0;
    // A component that has not dialled yet reads as having no connection.
    quint16 state = RasError::InvalidHandle;
    QString text = rasErrorText(RasError::InvalidHandle);
};

TMagRasCon::TMagRasCon(Ras& ras, WaitFunction wait)
    : m_ras(ras), m_shared(std::make_shared<Shared>())
{
    setWait(std::move(wait));
}

TMagRasCon::~TMagRasCon() = default;

// An empty function is replaced by a plain sleep that returns true, so m_wait can be called
// without a check.
void TMagRasCon::setWait(WaitFunction wait)
{
    m_wait = wait ? std::move(wait) : WaitFunction([](int ms) {
        QThread::msleep(ulong(ms));
        return true;
    });
}

quint16 TMagRasCon::ConnectState() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

QString TMagRasCon::StatusStr() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->text;
}

// The handle is copied under the lock and the query runs after it, so a notification never has to
// wait for the Ras call. The handle is 0 before the first dial, after a failed start and once the
// dial was hung up.
QString TMagRasCon::DialFailureReason() const
{
    RasHandle handle = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        handle = m_shared->dialHandle;
    }
    RasConnectionStatus status;
    if (handle == 0 || m_ras.connectionStatus(handle, &status) != 0 || status.error == 0)
        return {};
    return status.reason;
}

// Both fields change in one locked step, so a notification cannot land between them and pair one
// report's number with another's text.
void TMagRasCon::storeState(quint16 state, const QString& text)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->state = state;
    m_shared->text = text;
}

// Hands the code back unchanged so callers can return it directly. A failure without a reason gets
// the standard text of its code. It takes no lock, which lets ConnectEx call it while holding the
// mutex.
quint32 TMagRasCon::done(quint32 code, const QString& why)
{
    m_lastError = code == 0 ? QString() : (why.isEmpty() ? rasErrorText(code) : why);
    if (code != 0)
        qCInfo(lcPlatform) << "dial-up call failed:" << code << m_lastError;
    return code;
}

// On failure UserName, Password and Domain keep their earlier values; the status text changes but
// ConnectState does not.
quint32 TMagRasCon::GetDialParams()
{
    QString why;
    RasCredentials credentials;
    const quint32 code = m_ras.credentials(PBLocation, EntryName, &credentials, &why);
    if (code == 0) {
        UserName = credentials.userName;
        Password = credentials.password;
        Domain = credentials.domain;
    } else {
        std::lock_guard lock(m_shared->mutex);
        m_shared->text = why;
    }
    return done(code, why);
}

quint32 TMagRasCon::ConnectEx(RasHandle& handle)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        // Counted up before the dial starts, since a notification may arrive before dial returns.
        // The first dial gets 1 and a redial 2; a late report of the first then finds 1 against 2
        // and is ignored.
        generation = ++m_shared->generation;
        m_shared->state = RasState::OpenPort;
        m_shared->text = rasStateText(RasState::OpenPort);
    }
    // The notifier holds no strong reference: a component destroyed while its
    // dial still reports is simply no longer told.
    const std::weak_ptr<Shared> weak = m_shared;
    RasNotifier notifier = [weak, generation](RasHandle, quint16 state, quint32 error) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        if (shared->generation != generation)
            return;
        // An error replaces the state that came with it: a report with error 691 leaves 691 in
        // ConnectState, whatever its state was.
        shared->state = error != 0 ? quint16(error) : state;
        shared->text = error != 0 ? rasErrorText(error) : rasStateText(state);
    };
    QString why;
    handle = 0;
    const quint32 code = m_ras.dial(PBLocation, EntryName, {UserName, Password, Domain},
                                    std::move(notifier), &handle, &why);
    // Locked only after dial has returned. The mutex is not recursive, so a notification delivered
    // on this thread from inside the call would otherwise block for good.
    std::lock_guard lock(m_shared->mutex);
    if (code != 0) {
        handle = 0;
        m_shared->state = quint16(code);
        m_shared->text = why;
    }
    m_shared->dialHandle = handle;
    return done(code, why);
}

// Overwrites the shared state for whichever handle is asked about, not just the latest dial's. A
// failed query stores InvalidHandle but returns the code Ras gave; handle 0 is answered without
// asking Ras.
quint32 TMagRasCon::CurrentStatusEx(RasHandle handle, int subEntry)
{
    Q_UNUSED(subEntry); // one link per connection here
    QString why;
    RasConnectionStatus status;
    const quint32 code =
        handle == 0 ? RasError::InvalidHandle : m_ras.connectionStatus(handle, &status, &why);
    if (code != 0) {
        storeState(RasError::InvalidHandle, rasErrorText(RasError::InvalidHandle));
        return done(code, why.isEmpty() ? QStringLiteral("no connection") : why);
    }
    // a failed dial reports its error; a dropped link its Disconnected state
    if (status.error != 0 && status.state != RasState::Disconnected)
        storeState(quint16(status.error), rasErrorText(status.error));
    else
        storeState(status.state, rasStateText(status.state));
    return done(code, why);
}

quint32 TMagRasCon::GetProtocolEx(RasHandle handle)
{
    QString why;
    RasProjection projection;
    // Cleared first, so a failed query does not leave an earlier connection's address behind.
    ClientIP.clear();
    const quint32 code = m_ras.projection(handle, &projection, &why);
    if (code == 0)
        ClientIP = projection.clientAddress;
    return done(code, why);
}

quint32 TMagRasCon::GetEntryProperties()
{
    QString why;
    RasEntryProperties properties;
    PhoneCanonical.clear();
    const quint32 code = m_ras.entryProperties(PBLocation, EntryName, &properties, &why);
    if (code == 0)
        PhoneCanonical = properties.localPhoneNumber;
    return done(code, why);
}

quint32 TMagRasCon::DisconnectEx(RasHandle handle, int subEntry, bool reportStates, int timeoutMs)
{
    Q_UNUSED(subEntry);
    if (handle == 0)
        return done(RasError::InvalidHandle, QStringLiteral("no connection to hang up"));
    {
        // whatever the hung-up dial may still report is stale from now on
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->dialHandle == handle) {
            // Done only for the latest dial's handle: hanging up some other connection must not
            // silence a dial still under way.
            ++m_shared->generation;
            m_shared->dialHandle = 0;
        }
    }
    QString why;
    const quint32 hangUp = m_ras.hangUp(handle, &why);
    if (hangUp != 0) {
        if (reportStates)
            storeState(RasError::InvalidHandle, rasErrorText(RasError::InvalidHandle));
        return done(hangUp, why);
    }
    // The waited time is counted from the waits themselves, so the bound holds
    // for a wait that does not take real time as well.
    for (int waited = 0;; waited += DisconnectPollMs) {
        RasConnectionStatus status;
        const quint32 code = m_ras.connectionStatus(handle, &status, nullptr);
        // A handle that can no longer be queried counts as down, so the error of this query ends
        // the poll as a success.
        const bool down = code != 0 || status.state == RasState::Disconnected;
        if (reportStates) {
            if (code != 0)
                storeState(RasError::InvalidHandle, rasErrorText(RasError::InvalidHandle));
            else
                storeState(status.state, rasStateText(status.state));
        }
        if (down)
            return done(0, {});
        // Stops before a wait that would pass the limit. With timeoutMs 120 it polls at 0, 50 and
        // 100 ms and gives up there, as 150 exceeds 120; with 0 it polls once and does not wait.
        if (waited + DisconnectPollMs > timeoutMs)
            break;
        if (!m_wait(DisconnectPollMs))
            return done(RasError::Timeout,
                        QStringLiteral("the wait for the hang-up ended: the program is closing"));
    }
    return done(
        RasError::Timeout,
        QStringLiteral("the connection was still up %1 ms after the hang-up").arg(timeoutMs));
}

quint32 TMagRasCon::ValidateName(const QString& name)
{
    QString why;
    const quint32 code = m_ras.validateEntryName(PBLocation, name, &why);
    return done(code, why);
}

// Takes the first connection listed. Having none is no failure: the result is 0 and CurRasConn
// stays 0, so callers must check the handle as well.
quint32 TMagRasCon::GetConnection()
{
    QString why;
    QList<RasActiveConnection> connections;
    CurConnName.clear();
    CurRasConn = 0;
    const quint32 code = m_ras.activeConnections(&connections, &why);
    if (code == 0 && !connections.isEmpty()) {
        CurConnName = connections.first().entryName;
        CurRasConn = connections.first().handle;
    }
    return done(code, why);
}

// Removes the one entry EntryName, not the phonebook it is in.
quint32 TMagRasCon::DeletePhonebook()
{
    QString why;
    const quint32 code = m_ras.deleteEntry(PBLocation, EntryName, &why);
    return done(code, why);
}

} // namespace pxn
