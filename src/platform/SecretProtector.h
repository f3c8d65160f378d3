#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pxn {

// Protects a secret for the current user, so a stored copy is never the clear
// text and only this user can read it back.
class SecretProtector
{
public:
    virtual ~SecretProtector() = default;
    // Empty with *error set when the secret cannot be protected.
    virtual QByteArray protect(const QByteArray& secret, QString* error = nullptr) = 0;
    // nullopt when the blob was not made by protect() for this user, or was altered.
    virtual std::optional<QByteArray> unprotect(const QByteArray& blob) = 0;
};

} // namespace pxn
