#include "ClientKeys.h"

#include "shell/TextFunctions.h"

namespace pxn::sim {

QString viewStr(const QString& user, const QString& password)
{
    const QString h1 = Md5Hex(user + password);
    const QString h2 = Md5Hex(h1).mid(10);
    return Md5Hex(h2).left(8);
}

QString checkCode(const QString& user, const QString& password, const ServiceSettings& settings)
{
    const QString userHash = Md5Hex(Md5Hex(user) + settings.userHashSalt);
    const QString passwordHash = Md5Hex(Md5Hex(password) + settings.passwordHashSalt);
    const QString key1 = Md5Hex(userHash + passwordHash + settings.checkKey1Salt);
    const QString key2 = Md5Hex(key1 + settings.checkKey2Salt);
    return Md5Hex(key1 + settings.checkCodeSalt + key2);
}

} // namespace pxn::sim
