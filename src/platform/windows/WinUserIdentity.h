#pragma once

#include "platform/UserIdentity.h"

namespace pxn {

// The security identifier of the user the process runs as, from its token.
class WinUserIdentity final : public UserIdentity
{
public:
    QString GetCurrentUserSidString(QString* error = nullptr) const override;
};

} // namespace pxn
