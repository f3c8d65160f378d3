#pragma once

#include "platform/Ras.h"

#include <QString>
#include <functional>
#include <memory>

namespace pxn {

// The connection component: dials an entry, keeps the state its dial last
// reported, queries and hangs up connections. Used from the user-interface
// thread; only the dial notifications come from elsewhere, and they only
// store ConnectState and StatusStr.
class TMagRasCon
{
public:
    // "Wait this many milliseconds", which in the window also processes its
    // messages. Tests hand in one that moves their clock. False: the wait was
    // cut short because the program is closing; the hang-up poll stops.
    using WaitFunction = std::function<bool(int ms)>;

    explicit TMagRasCon(Ras& ras, WaitFunction wait = {});
    ~TMagRasCon();
    TMagRasCon(const TMagRasCon&) = delete;
    TMagRasCon& operator=(const TMagRasCon&) = delete;

    void setWait(WaitFunction wait);

    QString EntryName;
    RasPhonebook PBLocation = RasPhonebook::CurrentUser;

    // Dial parameters, filled by GetDialParams and used by ConnectEx.
    QString UserName;
    QString Password;
    QString Domain;

    // Results of the queries below.
    QString ClientIP;
    QString PhoneCanonical;
    QString CurConnName;
    RasHandle CurRasConn = 0;

    // The 16-bit state the dial or the last status query left: a state, or
    // the error code of a failed dial, or InvalidHandle for no connection.
    quint16 ConnectState() const;
    QString StatusStr() const;
    // Why the last call failed; empty after a success.
    QString LastError() const { return m_lastError; }

    // What the dialer said about the failure of the latest dial; empty when
    // it said nothing or the dial did not fail.
    QString DialFailureReason() const;

    quint32 GetDialParams();
    // Returns 0 with handle set at once; the dial goes on and its
    // notifications update ConnectState.
    quint32 ConnectEx(RasHandle& handle);
    quint32 CurrentStatusEx(RasHandle handle, int subEntry);
    quint32 GetProtocolEx(RasHandle handle);
    quint32 GetEntryProperties();
    // Hangs up, then polls every 50 ms until the connection is down or dead,
    // for at most timeoutMs. Timeout when it stayed up or the wait was cut short.
    quint32 DisconnectEx(RasHandle handle, int subEntry, bool reportStates, int timeoutMs);
    quint32 ValidateName(const QString& name);
    quint32 GetConnection();
    quint32 DeletePhonebook();

    static constexpr int DisconnectPollMs = 50;

private:
    struct Shared;
    quint32 done(quint32 code, const QString& why);
    void storeState(quint16 state, const QString& text);

    Ras& m_ras;
    WaitFunction m_wait;
    std::shared_ptr<Shared> m_shared; // outlives this object while a dial still reports
    QString m_lastError;
};

} // namespace pxn
