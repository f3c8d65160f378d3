#include "platform/sim/SimRas.h"

#include <algorithm>

namespace pxn {

namespace {

// How far a dial that fails with this code gets before it fails.
quint16 failingState(quint32 code)
{
    switch (code) {
    case RasError::AuthenticationFailure:
    case RasError::AuthServerTimeout:
        return RasState::Authenticate;
    case RasError::PppNoProtocols:
    case RasError::PppNcpTerminated:
        return RasState::Authenticated;
    case RasError::PppNoResponse:
        return RasState::AllDevicesConnected;
    default:
        return RasState::ConnectDevice;
    }
}

quint32 countedBytes(quint32 start, quint64 perSecond, qint64 elapsedMs)
{
    // modulo 2^32 all along: whole seconds as 32x32-bit products, the rest exactly
    const quint64 seconds = quint64(elapsedMs) / 1000;
    const quint64 restMs = quint64(elapsedMs) % 1000;
    const quint64 whole = (perSecond & 0xffffffffu) * (seconds & 0xffffffffu);
    return quint32(start + whole + perSecond * restMs / 1000);
}

} // namespace

const QList<quint16>& SimRas::dialStates()
{
    static const QList<quint16> states{
        RasState::OpenPort,        RasState::PortOpened,          RasState::ConnectDevice,
        RasState::DeviceConnected, RasState::AllDevicesConnected, RasState::Authenticate,
        RasState::AuthNotify,      RasState::Authenticated,       RasState::Projected};
    return states;
}

SimRas::SimRas(std::shared_ptr<SimClock> clock, SimRasScript script)
    : m_clock(std::move(clock)), m_script(std::move(script))
{
    m_thread = std::thread([this] { run(); });
    m_clock->addListener(this, [this] { onClockMoved(); });
}

SimRas::~SimRas()
{
    m_clock->removeListener(this);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_caughtUp.notify_all();
    m_thread.join();
}

void SimRas::setScript(SimRasScript script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

void SimRas::setFault(SimRasCall call, quint32 code)
{
    std::lock_guard lock(m_mutex);
    if (code == 0)
        m_faults.erase(call);
    else
        m_faults[call] = code;
}

void SimRas::protectPhonebook(RasPhonebook book, quint32 code)
{
    std::lock_guard lock(m_mutex);
    m_protected[int(book)] = code;
}

quint32 SimRas::writeFault(SimRasCall call, RasPhonebook book) const
{
    if (const auto fault = m_faults.find(call); fault != m_faults.end())
        return fault->second;
    return m_protected[int(book)];
}

QList<SimDialRecord> SimRas::dialLog() const
{
    std::lock_guard lock(m_mutex);
    return m_dialLog;
}

quint32 SimRas::setEntryProperties(RasPhonebook book, const QString& entry,
                                   const RasEntryProperties& properties, QString* why)
{
    std::lock_guard lock(m_mutex);
    if (const quint32 fault = writeFault(SimRasCall::WriteEntry, book))
        return rasFailure(
            fault, QStringLiteral("the %1 is not writable").arg(rasPhonebookName(book)), why);
    if (!isValidRasEntryName(entry))
        return rasInvalidEntryName(entry, why);
    if (properties.type == RasEntryType::Vpn && properties.localPhoneNumber.trimmed().isEmpty())
        return rasFailure(RasError::InvalidParameter,
                          QStringLiteral("a VPN entry needs a server address"), why);
    phonebook(book)[entry].properties = properties;
    return RasError::Success;
}

quint32 SimRas::entryProperties(RasPhonebook book, const QString& entry,
                                RasEntryProperties* properties, QString* why)
{
    std::lock_guard lock(m_mutex);
    const Phonebook& entries = phonebook(book);
    const auto it = entries.find(entry);
    if (it == entries.end())
        return rasEntryNotFound(book, entry, why);
    if (properties)
        *properties = it->second.properties;
    return RasError::Success;
}

quint32 SimRas::validateEntryName(RasPhonebook book, const QString& entry, QString* why)
{
    std::lock_guard lock(m_mutex);
    if (!isValidRasEntryName(entry))
        return rasInvalidEntryName(entry, why);
    if (phonebook(book).count(entry))
        return rasEntryExists(book, entry, why);
    return RasError::Success;
}

quint32 SimRas::deleteEntry(RasPhonebook book, const QString& entry, QString* why)
{
    std::lock_guard lock(m_mutex);
    if (const quint32 fault = writeFault(SimRasCall::DeleteEntry, book))
        return rasFailure(
            fault, QStringLiteral("the %1 is not writable").arg(rasPhonebookName(book)), why);
    if (phonebook(book).erase(entry) == 0)
        return rasEntryNotFound(book, entry, why);
    return RasError::Success;
}

quint32 SimRas::setCredentials(RasPhonebook book, const QString& entry,
                               const RasCredentials& credentials, QString* why)
{
    std::lock_guard lock(m_mutex);
    if (const quint32 fault = writeFault(SimRasCall::WriteCredentials, book))
        return rasFailure(fault, QStringLiteral("the credentials cannot be stored"), why);
    Phonebook& entries = phonebook(book);
    const auto it = entries.find(entry);
    if (it == entries.end())
        return rasEntryNotFound(book, entry, why);
    it->second.credentials = credentials;
    return RasError::Success;
}

quint32 SimRas::credentials(RasPhonebook book, const QString& entry, RasCredentials* credentials,
                            QString* why)
{
    std::lock_guard lock(m_mutex);
    if (const auto fault = m_faults.find(SimRasCall::ReadCredentials); fault != m_faults.end())
        return rasFailure(fault->second, QStringLiteral("the credentials cannot be read"), why);
    const Phonebook& entries = phonebook(book);
    const auto it = entries.find(entry);
    if (it == entries.end())
        return rasEntryNotFound(book, entry, why);
    if (credentials)
        *credentials = it->second.credentials.value_or(RasCredentials{});
    return RasError::Success;
}

quint32 SimRas::dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                     RasNotifier notifier, RasHandle* handle, QString* why)
{
    std::lock_guard lock(m_mutex);
    if (handle)
        *handle = 0;
    const qint64 now = m_clock->nowMs();
    SimDialRecord record{0, book, entry, {}, credentials, 0, now};
    const auto refuse = [&](quint32 code, const QString& reason) {
        record.startResult = code;
        m_dialLog.append(record);
        return rasFailure(code, reason, why);
    };

    const Phonebook& entries = phonebook(book);
    const auto it = entries.find(entry);
    if (it == entries.end()) {
        QString reason;
        return refuse(rasEntryNotFound(book, entry, &reason), reason);
    }
    record.properties = it->second.properties;
    if (const auto fault = m_faults.find(SimRasCall::Dial); fault != m_faults.end())
        return refuse(fault->second, QStringLiteral("the dialer refused the dial"));
    if (!handle || !notifier)
        return refuse(RasError::InvalidParameter,
                      QStringLiteral("a dial needs a handle and a notifier"));
    for (const auto& [h, c] : m_connections) {
        const bool live =
            c.phase == Phase::Dialling || c.phase == Phase::Stalled || c.phase == Phase::Up;
        if (live && c.phonebook == book && c.entryName == entry)
            return refuse(RasError::DialAlreadyInProgress,
                          QStringLiteral("\"%1\" is already dialled").arg(entry));
    }
    const SimRasScenario scenario =
        m_script.scenarioFor(entry, it->second.properties.localPhoneNumber);
    if (scenario.startError != 0)
        return refuse(scenario.startError, rasErrorText(scenario.startError));

    Connection c;
    c.handle = m_nextHandle++;
    c.phonebook = book;
    c.entryName = entry;
    c.properties = it->second.properties;
    c.scenario = scenario;
    c.notifier = std::move(notifier);
    if (scenario.clientAddress.isEmpty()) {
        c.clientAddress = QStringLiteral("10.8.0.%1").arg(m_nextAddress);
        m_nextAddress = m_nextAddress >= 254 ? 2 : m_nextAddress + 1;
    } else {
        c.clientAddress = scenario.clientAddress;
    }

    QList<quint16> states = dialStates();
    if (scenario.result != 0)
        states = states.mid(0, states.indexOf(failingState(scenario.result)) + 1);
    const qint64 count = states.size();
    for (qint64 i = 0; i < count; ++i)
        c.steps.push_back({now + scenario.dialMs * i / count, states[i], 0});
    if (!scenario.stall) {
        if (scenario.result == 0)
            c.steps.push_back({now + scenario.dialMs, RasState::Connected, 0});
        else
            c.steps.push_back({now + scenario.dialMs, states.last(), scenario.result});
    }

    record.handle = c.handle;
    m_dialLog.append(record);
    *handle = c.handle;
    m_connections.emplace(c.handle, std::move(c));
    ++m_changes;
    m_wake.notify_all();
    return RasError::Success;
}

SimRas::Connection* SimRas::liveConnection(RasHandle handle)
{
    const auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : &it->second;
}

quint32 SimRas::hangUp(RasHandle handle, QString* why)
{
    {
        std::lock_guard lock(m_mutex);
        Connection* c = liveConnection(handle);
        if (!c)
            return rasNoConnection(handle, why);
        const qint64 now = m_clock->nowMs();
        switch (c->phase) {
        case Phase::HangingUp:
            break;
        case Phase::Failed:
        case Phase::Dropped:
            m_connections.erase(handle);
            break;
        case Phase::Dialling:
        case Phase::Stalled:
        case Phase::Up:
            if (c->phase == Phase::Up)
                c->trafficEndMs = now;
            c->phase = Phase::HangingUp;
            c->steps.clear();
            c->notifier = nullptr;
            if (c->scenario.hangUpMs == 0)
                m_connections.erase(handle);
            else if (c->scenario.hangUpMs > 0)
                c->deadAtMs = now + c->scenario.hangUpMs;
            break;
        }
        ++m_changes;
        m_wake.notify_all();
    }
    // a notification already on its way finishes before the hang-up returns
    std::lock_guard wait(m_deliveryMutex);
    return RasError::Success;
}

quint32 SimRas::connectionStatus(RasHandle handle, RasConnectionStatus* status, QString* why)
{
    std::lock_guard lock(m_mutex);
    const Connection* c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    if (status)
        *status = {c->state, c->error,
                   c->error != 0 && c->phase == Phase::Failed ? c->scenario.failureReason
                                                              : QString()};
    return RasError::Success;
}

quint32 SimRas::projection(RasHandle handle, RasProjection* projection, QString* why)
{
    std::lock_guard lock(m_mutex);
    const Connection* c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    if (c->phase == Phase::Dropped || c->phase == Phase::HangingUp)
        return rasFailure(RasError::NoConnection, QStringLiteral("the link is down"), why);
    if (c->phase != Phase::Up)
        return rasFailure(RasError::ProjectionNotComplete, QStringLiteral("the link is not up yet"),
                          why);
    if (projection)
        *projection = {c->clientAddress, c->scenario.serverAddress};
    return RasError::Success;
}

quint32 SimRas::statistics(RasHandle handle, RasStatistics* statistics, QString* why)
{
    std::lock_guard lock(m_mutex);
    const Connection* c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    if (!statistics)
        return RasError::Success;
    *statistics = {};
    if (c->upAtMs < 0)
        return RasError::Success;
    const qint64 end = c->trafficEndMs >= 0 ? c->trafficEndMs : m_clock->nowMs();
    const qint64 elapsed = std::max<qint64>(0, end - c->upAtMs);
    statistics->bytesSent = countedBytes(c->scenario.sentStart, c->scenario.sentPerSecond, elapsed);
    statistics->bytesReceived =
        countedBytes(c->scenario.receivedStart, c->scenario.receivedPerSecond, elapsed);
    statistics->connectedMs = quint32(quint64(elapsed));
    return RasError::Success;
}

quint32 SimRas::activeConnections(QList<RasActiveConnection>* connections, QString*)
{
    std::lock_guard lock(m_mutex);
    if (!connections)
        return RasError::Success;
    connections->clear();
    for (const auto& [handle, c] : m_connections) {
        if (c.phase == Phase::Failed || c.phase == Phase::HangingUp)
            continue;
        connections->append({handle, c.entryName, c.phonebook, c.properties.deviceName});
    }
    return RasError::Success;
}

qint64 SimRas::settle(qint64 nowMs, std::vector<Delivery>& deliveries)
{
    qint64 next = -1;
    const auto consider = [&next](qint64 due) {
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    };
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        Connection& c = it->second;
        while (!c.steps.empty() && c.steps.front().dueMs <= nowMs) {
            const Step step = c.steps.front();
            c.steps.pop_front();
            c.state = step.state;
            c.error = step.error;
            if (c.notifier)
                deliveries.push_back({c.notifier, c.handle, step.state, step.error});
            if (step.error != 0) {
                c.phase = Phase::Failed;
            } else if (step.state == RasState::Connected) {
                c.phase = Phase::Up;
                c.upAtMs = step.dueMs;
                if (c.scenario.dropAfterMs >= 0)
                    c.dropAtMs = step.dueMs + c.scenario.dropAfterMs;
            }
        }
        if (c.phase == Phase::Dialling && c.steps.empty())
            c.phase = Phase::Stalled;
        if (c.phase == Phase::Up && c.dropAtMs >= 0 && c.dropAtMs <= nowMs) {
            c.phase = Phase::Dropped;
            c.state = RasState::Disconnected;
            c.error = c.scenario.dropError;
            c.trafficEndMs = c.dropAtMs;
            if (c.scenario.lingerMs >= 0)
                c.deadAtMs = c.dropAtMs + c.scenario.lingerMs;
        }
        const bool ending = c.phase == Phase::Dropped || c.phase == Phase::HangingUp;
        if (ending && c.deadAtMs >= 0 && c.deadAtMs <= nowMs) {
            it = m_connections.erase(it);
            continue;
        }
        if (!c.steps.empty())
            consider(c.steps.front().dueMs);
        if (c.phase == Phase::Up)
            consider(c.dropAtMs);
        if (ending)
            consider(c.deadAtMs);
        ++it;
    }
    return next;
}

void SimRas::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const qint64 now = m_clock->nowMs();
        const quint64 changes = m_changes;
        std::vector<Delivery> deliveries;
        const qint64 next = settle(now, deliveries);
        if (!deliveries.empty()) {
            // taken before the state lock is let go, so a hang-up cannot slip in between
            std::unique_lock delivering(m_deliveryMutex);
            lock.unlock();
            for (const Delivery& d : deliveries)
                d.notifier(d.handle, d.state, d.error);
            delivering.unlock();
            deliveries.clear();
            lock.lock();
            continue;
        }
        m_settledMs = now;
        m_settledChanges = changes;
        m_caughtUp.notify_all();
        if (next >= 0 && next <= m_clock->nowMs())
            continue;
        m_clock->waitUntil(m_wake, lock, next >= 0 ? std::optional<qint64>(next) : std::nullopt);
    }
}

void SimRas::onClockMoved()
{
    std::unique_lock lock(m_mutex);
    const qint64 target = m_clock->nowMs();
    m_wake.notify_all();
    m_caughtUp.wait(
        lock, [&] { return m_stop || (m_settledMs >= target && m_settledChanges == m_changes); });
}

} // namespace pxn
