#include "ClientKeys.h"

#include "account/AccountHashes.h"

namespace pxn::sim {

// The back end derives the same values from the account it holds; the
// formulas are the client's own, checked on their own in the account tests.
QString viewStr(const QString& user, const QString& password)
{
    return viewStrOf(user, password);
}

QString checkCode(const QString& user, const QString& password, const ServiceSettings& settings)
{
    const CheckKeys keys =
        checkKeysOf(userHashOf(user, settings), passwordHashOf(password, settings), settings);
    return checkCodeOf(keys, settings);
}

} // namespace pxn::sim
