#pragma once

#include "platform/SecretProtector.h"

namespace pxn {

// Windows' data protection for the current user (DPAPI): the blob is bound
// to the user's logon secrets and carries its own integrity check. Never asks
// the user anything.
class DpapiSecretProtector final : public SecretProtector
{
public:
    QByteArray protect(const QByteArray& secret, QString* error = nullptr) override;
    std::optional<QByteArray> unprotect(const QByteArray& blob) override;
};

} // namespace pxn
