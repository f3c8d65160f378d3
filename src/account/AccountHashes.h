#pragma once

#include <QString>

namespace pxn {

struct ServiceSettings;

// Values derived from the credentials with Md5Hex; the salts come from the
// service settings and match the back end's.
QString userHashOf(const QString& trimmedUser, const ServiceSettings& settings);
QString passwordHashOf(const QString& trimmedPassword, const ServiceSettings& settings);
// The eight-digit token of the catalogue request.
QString viewStrOf(const QString& trimmedUser, const QString& trimmedPassword);

struct CheckKeys
{
    QString key1;
    QString key2;
};
CheckKeys checkKeysOf(const QString& userHash, const QString& passwordHash,
                      const ServiceSettings& settings);
QString checkCodeOf(const CheckKeys& keys, const ServiceSettings& settings);

} // namespace pxn
