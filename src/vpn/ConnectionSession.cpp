/*
 * Keeps the phase, handle and route flag of one dial-up connection and drives the RAS components
 * that dial, query and hang up. open() must come first, since most operations do nothing or return
 * an error or empty value while the session is closed. Changes of phase, handle and routes all
 * pass through apply(), which copies them into the shared client state before it signals. check()
 * only gives a verdict; the phase moves when a caller passes that verdict to enter() or
 * settleIdle().
 */
#include "vpn/ConnectionSession.h"

#include "shell/ClientState.h"
#include "shell/Clock.h"
#include "shell/LogCategories.h"
#include "vpn/TMagRasCon.h"
#include "vpn/TMagRasEdt.h"
#include "vpn/TMagRasPer.h"

Q_LOGGING_CATEGORY(lcConnection, "pxn.connection", QtWarningMsg)

namespace pxn {

namespace {

constexpr int kHangUpWaitMs = 3000;

struct PhaseName
{
    ConnectionPhase phase;
    const char* name;
};
// Searched in both directions: a phase missing here would get an empty name and could not be read
// back.
constexpr PhaseName kPhaseNames[] = {
    {ConnectionPhase::Idle, "idle"},
    {ConnectionPhase::Dialling, "dialling"},
    {ConnectionPhase::Connected, "connected"},
    {ConnectionPhase::Dropped, "dropped"},
    {ConnectionPhase::HangingUp, "hanging-up"},
};

} // namespace

QString connectionPhaseName(ConnectionPhase phase)
{
    for (const PhaseName& entry : kPhaseNames)
        if (entry.phase == phase)
            return QLatin1String(entry.name);
    return {};
}

std::optional<ConnectionPhase> connectionPhaseFromName(QStringView name)
{
    for (const PhaseName& entry : kPhaseNames)
        if (name == QLatin1String(entry.name))
            return entry.phase;
    return std::nullopt;
}

DialProgress classifyConnectState(quint16 state)
{
    if (state == RasState::Connected)
        return DialProgress::Connected;
    // Both ends count as failures: 602 and 1000 are Failed, while 601 and 1001 stay Dialling and
    // leave it to the deadline check to end the dial.
    if (state >= 602 && state <= 1000)
        return DialProgress::Failed;
    return DialProgress::Dialling;
}

ConnectionSession::ConnectionSession(ClientState& state, Ras& ras, Clock& clock, QObject* parent)
    : QObject(parent), m_state(state), m_ras(ras), m_clock(clock)
{
}

// Defined here because the unique_ptr members need the complete component types, which the header
// only declares.
ConnectionSession::~ConnectionSession() = default;

void ConnectionSession::open()
{
    if (m_open)
        return;
    // Made once and reused after a reopen, as close() keeps them for calls that are still waiting.
    if (!m_con) {
        Clock& clock = m_clock;
        m_con = std::make_unique<TMagRasCon>(
            m_ras, [&clock](int ms) { return clock.DelayWithMessages(ms); });
        // the release of an attempt that failed before its dial looks for
        // its entry in the client's phonebook too
        m_con->PBLocation = m_phonebook;
        m_per = std::make_unique<TMagRasPer>(m_ras);
        m_edt = std::make_unique<TMagRasEdt>(m_ras);
    }
    // Both open() and close() count up, so a ticket never matches a later session: the first open
    // gives 1, close 2, reopen 3, and ticket 1 stays outdated.
    ++m_generation;
    // Set last, so an open session always has its components; the methods that test m_open rely on
    // this and skip null checks.
    m_open = true;
}

void ConnectionSession::close()
{
    if (!m_open)
        return;
    m_open = false;
    ++m_generation;
}

RasHandle ConnectionSession::handle() const
{
    return m_state.RasConnHandle;
}

bool ConnectionSession::routesAdded() const
{
    return m_state.RoutesAdded;
}

void ConnectionSession::apply(ConnectionPhase phase, quint32 code, RasHandle handle,
                              bool routesAdded)
{
    const ConnectionPhase from = m_phase;
    m_phase = phase;
    // The state is written before the signal, so listeners already read the new values.
    m_state.Connected = phase == ConnectionPhase::Connected;
    m_state.RasConnHandle = handle;
    m_state.RoutesAdded = routesAdded;
    // A new handle or route flag within the same phase is stored but not signalled.
    if (from == phase)
        return;
    qCInfo(lcConnection).noquote()
        << connectionPhaseName(from) << "->" << connectionPhaseName(phase) << "code" << code
        << "handle" << handle;
    emit phaseChanged(from, phase, code);
}

void ConnectionSession::enter(ConnectionPhase phase, quint32 code)
{
    apply(phase, code, m_state.RasConnHandle, m_state.RoutesAdded);
}

void ConnectionSession::settleIdle(quint32 code)
{
    // Entering the current phase again changes nothing and sends no signal, so the code is dropped
    // here.
    if (m_phase == ConnectionPhase::Dropped || m_phase == ConnectionPhase::HangingUp)
        enter(m_phase);
    else
        enter(ConnectionPhase::Idle, code);
}

void ConnectionSession::setRoutesAdded(bool added)
{
    apply(m_phase, 0, m_state.RasConnHandle, added);
}

void ConnectionSession::setHandle(RasHandle handle)
{
    apply(m_phase, 0, handle, m_state.RoutesAdded);
}

quint32 ConnectionSession::startDial(const QString& entryName)
{
    if (!m_open)
        return RasError::InvalidHandle;
    m_con->EntryName = entryName;
    m_con->PBLocation = m_phonebook;
    // Cleared first, so a failure to read the parameters leaves no handle from an earlier dial.
    setHandle(0);
    quint32 result = m_con->GetDialParams();
    if (result == 0) {
        RasHandle handle = 0;
        result = m_con->ConnectEx(handle);
        // Stored even when ConnectEx reports an error, because releaseDialEntry() hangs up
        // whatever non-zero handle is left.
        setHandle(handle);
    }
    return result;
}

bool ConnectionSession::moveToUserPhonebook(quint32 writeError)
{
    // True at most once per session object: after the switch this test fails, so a caller that
    // repeats its write cannot loop.
    if (m_phonebook != RasPhonebook::AllUsers || writeError != RasError::NotPermitted)
        return false;
    m_phonebook = RasPhonebook::CurrentUser;
    if (m_con)
        m_con->PBLocation = m_phonebook;
    qCInfo(lcConnection) << "the all-users phonebook refused this user; the entries go to"
                         << rasPhonebookName(m_phonebook) << "from now on";
    return true;
}

void ConnectionSession::releaseDialEntry()
{
    if (!m_open)
        return;
    const Ticket started = ticket();
    TMagRasCon& con = *m_con;
    // A copy, since handlers that run during the hang-up waits may change the state's name.
    const QString entryName = m_state.RasEntryName;
    try {
        if (handle() != 0) {
            con.DisconnectEx(handle(), 0, true, kHangUpWaitMs);
            // closed during the wait: the close released the entry
            if (!stillCurrent(started))
                return;
            setHandle(0);
        }
        // Any non-zero result is taken to mean that the entry may exist; zero skips the hang-up by
        // name and the delete.
        if (con.ValidateName(entryName) != 0) {
            // only the first active connection, and only when it is the client's own
            con.GetConnection();
            if (con.CurConnName == entryName) {
                con.DisconnectEx(con.CurRasConn, 0, false, kHangUpWaitMs);
                if (!stillCurrent(started))
                    return;
            }
            con.EntryName = entryName;
            // One second try if the delete fails; its result is ignored.
            if (con.DeletePhonebook() != 0)
                con.DeletePhonebook();
        }
    } catch (...) {
        // Callers see no exception, but the steps after the one that threw are skipped.
        qCInfo(lcVpn) << "releasing the dial entry failed:" << currentExceptionText();
    }
}

quint16 ConnectionSession::connectState() const
{
    return m_con ? m_con->ConnectState() : quint16(RasError::InvalidHandle);
}

bool ConnectionSession::refreshIsUp()
{
    if (!m_open)
        return false;
    m_con->CurrentStatusEx(handle(), 0);
    // Moves the statistics to the current handle, which counters() then reads.
    m_per->setWatchedHandle(1, handle());
    return m_con->ConnectState() == RasState::Connected;
}

CheckVerdict ConnectionSession::check(ConnectionCheck look)
{
    if (!m_open)
        return {};
    switch (look) {
    case ConnectionCheck::DialPoll: {
        const quint16 state = connectState();
        switch (classifyConnectState(state)) {
        case DialProgress::Connected:
            return {ConnectionPhase::Connected, state};
        // The state doubles as the reason: 691 gives Idle with code 691.
        case DialProgress::Failed:
            return {ConnectionPhase::Idle, state};
        case DialProgress::Dialling:
            return {std::nullopt, state};
        }
        break;
    }
    case ConnectionCheck::Deadline:
        if (refreshIsUp())
            return {ConnectionPhase::Connected, RasState::Connected};
        // refreshIsUp() has just updated the state, so this is the current reason and not the last
        // notification's.
        return {ConnectionPhase::Idle, connectState()};
    case ConnectionCheck::DropWatch:
        if (refreshIsUp())
            return {std::nullopt, RasState::Connected};
        return {ConnectionPhase::Dropped, connectState()};
    }
    return {};
}

QString ConnectionSession::statusText() const
{
    return m_con ? m_con->StatusStr() : QString();
}

QString ConnectionSession::dialFailureReason() const
{
    return m_con ? m_con->DialFailureReason() : QString();
}

ConnectionSession::Counters ConnectionSession::counters()
{
    if (!m_open)
        return {};
    // Takes the reading that the two getters below return.
    m_per->GetPerfStats();
    return {m_per->StatsXmit(), m_per->StatsRecv()};
}

void ConnectionSession::resetCounters()
{
    if (m_open)
        m_per->ResetPerfStats();
}

QString ConnectionSession::tunnelAddress()
{
    if (!m_open)
        return {};
    // ClientIP is used only after a successful query, so an address from an earlier link is not
    // returned.
    return m_con->GetProtocolEx(handle()) == 0 ? m_con->ClientIP : QString();
}

std::optional<QString> ConnectionSession::entryServerAddress()
{
    // No value means closed or unreadable, which differs from an entry whose address is empty.
    if (!m_open || m_con->GetEntryProperties() != 0)
        return std::nullopt;
    return m_con->PhoneCanonical;
}

void ConnectionSession::deleteEntry()
{
    if (m_open)
        m_con->DeletePhonebook();
}

} // namespace pxn
