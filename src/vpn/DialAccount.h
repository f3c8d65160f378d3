#pragma once

#include "shell/HttpClient.h"

#include <QString>

#include <optional>

namespace pxn {

struct ServiceSettings;

// The user name and password a dial entry carries, and whether they are the
// subscriber's own (plain or in a realm) rather than a handed-out account.
struct DialAccount
{
    QString userName;
    QString password;
    bool withAccountCredentials = true;
};

// Line types "1" and "3" to "7" need no back end: the login itself, or the
// login in the line type's realm. Any other type (the empty one too) asks.
std::optional<DialAccount> localDialAccount(const QString& lineType, const QString& loginUser,
                                            const QString& loginPassword);

// The ipcheck answer (not empty) taken apart: the own-account marker, a
// handed-out account (separator A) or a realm name (separator B). An answer
// of neither form gives an empty user name.
DialAccount dialAccountFromAnswer(const QString& answer, const QString& loginUser,
                                  const QString& loginPassword, const ServiceSettings& settings);

// The fields of the ipcheck request, in their order.
FormFields ipcheckFields(const QString& serverAddress, const QString& loginUser,
                         const QString& loginPassword, const QString& checkCode);

inline const QString kIpcheckPath = QStringLiteral("/sysadmin/useradmin/ipcheckpxn67.php");

} // namespace pxn
