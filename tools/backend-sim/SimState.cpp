/*
 * Keeps the changing accounts, cards and heartbeat sessions beside the loaded data, which stays
 * untouched so that reset() can return to it. The public methods defined here hold m_mutex from
 * start to end, so a check and the change that follows are one step for the node threads. Lookups
 * hand out copies, because a pointer into the list could go stale once the lock is released.
 */
#include "SimState.h"

namespace pxn::sim {

namespace {

// Only ASCII letters and digits count: "user1" passes, while "user_1", "é" and an empty name do
// not.
bool isAccountName(const QString& user)
{
    if (user.isEmpty())
        return false;
    for (QChar c : user) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

} // namespace

SimState::SimState(SimData initial) : m_initial(std::move(initial))
{
    reset();
}

void SimState::reset()
{
    const std::lock_guard lock(m_mutex);
    m_accounts = m_initial.accounts;
    m_cards = m_initial.cards;
    m_sessions.clear();
}

// The caller must hold m_mutex and drop the pointer before releasing it, as an append to
// m_accounts can move the elements. Case is ignored, so "Demo" finds "demo"; null means no such
// user.
SimAccount* SimState::find(const QString& user)
{
    for (SimAccount& a : m_accounts) {
        if (a.user.compare(user, Qt::CaseInsensitive) == 0)
            return &a;
    }
    return nullptr;
}

const SimAccount* SimState::find(const QString& user) const
{
    return const_cast<SimState*>(this)->find(user);
}

std::optional<SimAccount> SimState::account(const QString& user) const
{
    const std::lock_guard lock(m_mutex);
    const SimAccount* a = find(user);
    return a ? std::optional(*a) : std::nullopt;
}

std::optional<SimAccount> SimState::authenticate(const QString& user, const QString& password) const
{
    const std::lock_guard lock(m_mutex);
    const SimAccount* a = find(user);
    if (!a || a->password != password)
        return std::nullopt;
    return *a;
}

// The order of the checks decides the result: Closed wins over Invalid, and Invalid over Exists.
// As find() ignores case, "DEMO" is refused when "demo" is there.
SimState::RegisterResult SimState::registerAccount(const QString& user, const QString& password,
                                                   const QString& confirmation)
{
    const std::lock_guard lock(m_mutex);
    if (!m_initial.registration.open)
        return RegisterResult::Closed;
    if (!isAccountName(user) || password.size() < 6 || password != confirmation)
        return RegisterResult::Invalid;
    if (find(user))
        return RegisterResult::Exists;
    SimAccount a;
    a.user = user;
    a.password = password;
    a.remainingDays = m_initial.registration.days;
    a.allowedComputers = m_initial.registration.computers;
    m_accounts.append(a);
    return RegisterResult::Created;
}

SimState::TopUpResult SimState::topUp(const QString& user, const QString& password,
                                      const QString& cardId, const QString& cardPassword)
{
    const std::lock_guard lock(m_mutex);
    SimAccount* a = find(user);
    if (!a || a->password != password)
        return TopUpResult::WrongAccount;
    for (SimCard& card : m_cards) {
        if (card.id != cardId)
            continue;
        // A wrong password is caught before the expiry test, so the answer does not reveal that
        // the card has expired. A used card counts as a wrong one.
        if (card.password != cardPassword || card.state == CardState::Used)
            return TopUpResult::WrongCard;
        if (card.state == CardState::Expired)
            return TopUpResult::CardExpired;
        card.state = CardState::Used;
        // Days add up: 3 left plus a 30-day card make 33. Only Expired and UsedUp turn Active; an
        // account in another state keeps it.
        a->remainingDays += card.days;
        if (a->state == AccountState::Expired || a->state == AccountState::UsedUp)
            a->state = AccountState::Active;
        return TopUpResult::Credited;
    }
    return TopUpResult::WrongCard;
}

SimState::PasswordResult SimState::changePassword(const QString& user, const QString& oldPassword,
                                                  const QString& newPassword,
                                                  const QString& confirmation)
{
    const std::lock_guard lock(m_mutex);
    SimAccount* a = find(user);
    if (!a || a->password != oldPassword)
        return PasswordResult::WrongAccount;
    if (newPassword.isEmpty() || newPassword != confirmation)
        return PasswordResult::Invalid;
    a->password = newPassword;
    return PasswordResult::Changed;
}

SimState::HeartbeatResult SimState::heartbeat(const QString& user, const QString& uniqueId,
                                              Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    const SimAccount* a = find(user);
    if (!a)
        return HeartbeatResult::UnknownUser;
    // The stored name in lower case is the key, so heartbeats for "Demo" and "demo" share one set
    // of sessions.
    auto& sessions = m_sessions[a->user.toLower()];
    // Inserting before the clean-up gives this computer an age of zero. With a window of 60
    // seconds, one last seen 61 seconds ago is removed and one at exactly 60 stays.
    sessions.insert(uniqueId, now);
    const auto window = std::chrono::seconds(m_initial.heartbeatWindowSeconds);
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (now - it.value() > window)
            it = sessions.erase(it);
        else
            ++it;
    }
    // With 2 live sessions, 1 other computer and 2 allowed, 3 > 2 gives TooManyComputers; reaching
    // the limit exactly is Fine.
    const qsizetype online = sessions.size() + a->otherComputersOnline;
    return online > a->allowedComputers ? HeartbeatResult::TooManyComputers : HeartbeatResult::Fine;
}

} // namespace pxn::sim
