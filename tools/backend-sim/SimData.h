#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace pxn::sim {

// A data file that cannot be read or does not describe a back end we may serve.
class SimDataError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Language
{
    Simplified,
    English,
    Traditional
};

// A text in the three languages the pages answer in; a missing one falls back
// to the Simplified text.
struct LanguageText
{
    QString simplified;
    QString english;
    QString traditional;

    QString in(Language language) const;
    bool isEmpty() const { return simplified.isEmpty(); }
};

enum class AccountState
{
    Active,
    Expired,
    UsedUp,
    Faulty
};

struct SimAccount
{
    QString user;
    QString password;
    AccountState state = AccountState::Active;
    int remainingDays = 0;
    int allowedComputers = 1;
    int otherComputersOnline = 0; // sessions the heartbeat counts besides the reporting ones
    LanguageText text;            // login answer, "{days}" replaced; empty: the days text
};

enum class CardState
{
    Unused,
    Used,
    Expired
};

struct SimCard
{
    QString id;
    QString password;
    int days = 0;
    CardState state = CardState::Unused;
};

// How the dial-account page answers for a line.
enum class DialForm
{
    OwnAccount,
    HandedOut,
    Realm
};

struct SimLine
{
    LanguageText name;
    QString address; // the real address, sent scrambled
    QString onlineRate;
    QString l2tp;
    QString type;
    QString extra; // optional fifth field
    DialForm dialForm = DialForm::OwnAccount;
    QString dialUser;     // handed-out user; for Realm "{user}" stands for the login
    QString dialPassword; // handed-out password
};

struct SimArea
{
    LanguageText name;
    QList<SimLine> lines;
};

struct DirectorySettings
{
    QString clientIp; // empty: the requester's address
    QString bypassAddress;
    QString version;
    QString updateMode;
    QString serviceNode; // empty: the simulator's own service node
    QString downloadUrl; // "{service}" and the other node names are replaced
    QString lineChange;
};

struct RegistrationSettings
{
    bool open = true;
    int days = 1;
    int computers = 1;
};

struct SimData
{
    DirectorySettings directory;
    RegistrationSettings registration;
    int heartbeatWindowSeconds = 600;
    QList<SimAccount> accounts;
    QList<SimCard> cards;
    QList<SimArea> areas;

    static SimData parse(const QByteArray& json, const QString& fileName);
    static SimData load(const QString& path);
};

// Addresses the simulator may hand to a client: loopback, the documentation
// networks (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) and reserved names
// (.example, .invalid, .test, localhost).
bool isHarmlessAddress(const QString& address);

} // namespace pxn::sim
