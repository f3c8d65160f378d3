#pragma once

#include "SimData.h"

#include <QHash>
#include <chrono>
#include <mutex>
#include <optional>

namespace pxn::sim {

// The accounts as registration, top-up and password change leave them, and
// the sessions the heartbeat has seen. Shared by every node's threads.
class SimState
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SimState(SimData initial);

    // Back to the data as loaded: accounts, cards, no sessions.
    void reset();

    const DirectorySettings& directory() const { return m_initial.directory; }
    const QList<SimArea>& areas() const { return m_initial.areas; }

    std::optional<SimAccount> account(const QString& user) const;
    // The account when the user exists and the password is its own.
    std::optional<SimAccount> authenticate(const QString& user, const QString& password) const;

    enum class RegisterResult
    {
        Closed,
        Exists,
        Invalid,
        Created
    };
    RegisterResult registerAccount(const QString& user, const QString& password,
                                   const QString& confirmation);

    enum class TopUpResult
    {
        WrongAccount,
        WrongCard,
        CardExpired,
        Credited
    };
    TopUpResult topUp(const QString& user, const QString& password, const QString& cardId,
                      const QString& cardPassword);

    enum class PasswordResult
    {
        WrongAccount,
        Invalid,
        Changed
    };
    PasswordResult changePassword(const QString& user, const QString& oldPassword,
                                  const QString& newPassword, const QString& confirmation);

    enum class HeartbeatResult
    {
        UnknownUser,
        Fine,
        TooManyComputers
    };
    HeartbeatResult heartbeat(const QString& user, const QString& uniqueId,
                              Clock::time_point now = Clock::now());

private:
    SimAccount* find(const QString& user);
    const SimAccount* find(const QString& user) const;

    const SimData m_initial;
    mutable std::mutex m_mutex;
    QList<SimAccount> m_accounts;
    QList<SimCard> m_cards;
    QHash<QString, QHash<QString, Clock::time_point>> m_sessions; // user (lower) -> uniqueid
};

} // namespace pxn::sim
