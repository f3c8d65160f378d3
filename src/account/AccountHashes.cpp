/*
 * Derives the user and password hashes, the catalogue token and the check values by chaining
 * Md5Hex calls. The user and password hashes feed checkKeysOf(), whose pair feeds checkCodeOf(),
 * so a change to any salt or joining order changes the values after it.
 */
#include "account/AccountHashes.h"

#include "shell/ServiceSettings.h"
#include "shell/TextFunctions.h"

namespace pxn {

QString userHashOf(const QString& trimmedUser, const ServiceSettings& settings)
{
    return Md5Hex(Md5Hex(trimmedUser) + settings.userHashSalt);
}

QString passwordHashOf(const QString& trimmedPassword, const ServiceSettings& settings)
{
    return Md5Hex(Md5Hex(trimmedPassword) + settings.passwordHashSalt);
}

QString viewStrOf(const QString& trimmedUser, const QString& trimmedPassword)
{
    const QString h1 = Md5Hex(trimmedUser + trimmedPassword);
    // Drops the first ten of the 32 hex digits; the remaining 22 are hashed again.
    const QString h2 = Md5Hex(h1).mid(10);
    return Md5Hex(h2).left(8);
}

CheckKeys checkKeysOf(const QString& userHash, const QString& passwordHash,
                      const ServiceSettings& settings)
{
    CheckKeys keys;
    keys.key1 = Md5Hex(userHash + passwordHash + settings.checkKey1Salt);
    // Builds on the finished key1, so the order matters.
    keys.key2 = Md5Hex(keys.key1 + settings.checkKey2Salt);
    return keys;
}

QString checkCodeOf(const CheckKeys& keys, const ServiceSettings& settings)
{
    return Md5Hex(keys.key1 + settings.checkCodeSalt + keys.key2);
}

} // namespace pxn
