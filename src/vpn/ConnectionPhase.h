#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <optional>

// Phase changes of the connection, one line each, with the code and handle.
Q_DECLARE_LOGGING_CATEGORY(lcConnection)

namespace pxn {

// Where the connection stands. The session (vpn/ConnectionSession) is the one
// place that moves it; everything else listens to its phaseChanged signal.
enum class ConnectionPhase
{
    Idle,      // no dial and no link: after start, a failure or a disconnect
    Dialling,  // from the connect command's lock until the dial's outcome
    Connected, // the link is up
    Dropped,   // the drop watch found the link down; it keeps watching
    HangingUp  // the disconnect command is taking the link down
};

// Stable lower-case names for logs and JSON: "idle", "dialling", "connected",
// "dropped", "hanging-up".
QString connectionPhaseName(ConnectionPhase phase);
std::optional<ConnectionPhase> connectionPhaseFromName(QStringView name);

// How every handler reads the 16-bit connection state the dial left.
enum class DialProgress
{
    Connected, // RasState::Connected
    Failed,    // 602 to 1000: the state is the dial's error code
    Dialling   // anything else: 601, the dial states, 8193, above 1000
};
DialProgress classifyConnectState(quint16 state);

// The three looks the supervision takes at a dial or a link.
enum class ConnectionCheck
{
    DialPoll, // the dial-state poll: the state the dial last reported
    Deadline, // the dial's deadline: the state asked of the dialer now
    DropWatch // the drop watch: the state asked of the dialer now
};

// What a look found: the phase the connection moves to, none when nothing
// changes, with the state or error code that says why.
struct CheckVerdict
{
    std::optional<ConnectionPhase> next;
    quint32 code = 0;
};

} // namespace pxn
