#pragma once

#include "platform/Ras.h"
#include "vpn/ConnectionPhase.h"

#include <QObject>
#include <memory>
#include <optional>

namespace pxn {

class Clock;
struct ClientState;
class TMagRasCon;
class TMagRasEdt;
class TMagRasPer;

// The one owner of the connection: its phase, its handle, whether the split
// routes are in place, and the three dial components (entry, connection,
// statistics). It is the only writer of the client state's Connected,
// RasConnHandle and RoutesAdded, which the handlers read. No
// widget here: the windows and the supervision above ask it and listen to
// phaseChanged.
//
// Waits inside a handler process window messages, so the window can close
// underneath one. The close sequence closes the session; a handler takes a
// ticket before its wait and stops when stillCurrent() says the session it
// started with is gone. The components themselves live as long as the
// session, so a waiting hang-up poll never touches freed memory.
class ConnectionSession final : public QObject
{
    Q_OBJECT
public:
    ConnectionSession(ClientState& state, Ras& ras, Clock& clock, QObject* parent = nullptr);
    ~ConnectionSession() override;

    // Makes the dial components (the window's creation); again after close()
    // starts a new generation.
    void open();
    // The close sequence: from here on no handler that waited may go on.
    void close();
    bool isOpen() const { return m_open; }

    using Ticket = quint64;
    Ticket ticket() const { return m_generation; }
    // False once the session the ticket was taken from has been closed.
    bool stillCurrent(Ticket ticket) const { return m_open && ticket == m_generation; }

    // Null before the first open().
    TMagRasCon* connection() const { return m_con.get(); }
    TMagRasEdt* entry() const { return m_edt.get(); }
    TMagRasPer* statistics() const { return m_per.get(); }

    ConnectionPhase phase() const { return m_phase; }
    RasHandle handle() const;
    bool routesAdded() const;

    // Moves to phase; a change of phase is logged and signalled with the code
    // that caused it (a state or an error code).
    void enter(ConnectionPhase phase, quint32 code = 0);
    // The idle controls: a dial or link that is neither dropped nor being
    // hung up ends here.
    void settleIdle(quint32 code = 0);
    void setRoutesAdded(bool added);

    // The phonebook the client's entries go to: the all-users one, or the
    // user's own once the all-users one refused the user.
    RasPhonebook phonebook() const { return m_phonebook; }
    // After a write to the all-users phonebook failed with writeError: when
    // the user lacks the right to it (a standard user on Windows), the entries
    // go to the user's own phonebook from now on, and true says to write again.
    bool moveToUserPhonebook(quint32 writeError);

    // EntryName and phonebook set, the handle cleared, then the dial
    // parameters read and the dial started; 0 or the RAS error.
    quint32 startDial(const QString& entryName);
    // Hangs up the running dial and the client's own connection, deletes the
    // last entry (RasEntryName); every failure is ignored. A connection the
    // client did not make is never touched.
    void releaseDialEntry();

    // The state the dial notifications and the last refresh left.
    quint16 connectState() const;
    DialProgress progress() const { return classifyConnectState(connectState()); }
    // Asks the dialer for the state now and watches the handle's counters;
    // true when the link is up.
    bool refreshIsUp();
    // The decision of each supervision tick; the phase itself moves when the
    // handler enters the verdict at its own step.
    CheckVerdict check(ConnectionCheck look);
    QString statusText() const;
    QString dialFailureReason() const;

    struct Counters
    {
        quint32 sent = 0;
        quint32 received = 0;
    };
    // The watched connection's byte counters, read now.
    Counters counters();
    void resetCounters();
    // The local tunnel address; empty when it cannot be read.
    QString tunnelAddress();
    // The server address the entry names while the entry still exists.
    std::optional<QString> entryServerAddress();
    // Deletes the dial entry; the connection stays up. The result is ignored.
    void deleteEntry();

signals:
    void phaseChanged(pxn::ConnectionPhase from, pxn::ConnectionPhase to, quint32 code);

private:
    // The one writer of Connected, RasConnHandle and RoutesAdded.
    void apply(ConnectionPhase phase, quint32 code, RasHandle handle, bool routesAdded);
    void setHandle(RasHandle handle);

    ClientState& m_state;
    Ras& m_ras;
    Clock& m_clock;
    std::unique_ptr<TMagRasCon> m_con;
    std::unique_ptr<TMagRasEdt> m_edt;
    std::unique_ptr<TMagRasPer> m_per;
    ConnectionPhase m_phase = ConnectionPhase::Idle;
    RasPhonebook m_phonebook = RasPhonebook::AllUsers;
    bool m_open = false;
    Ticket m_generation = 0;
};

} // namespace pxn
