#pragma once

#include <QString>

namespace pxn {

// Who the program acts for, as the back end's self-service pages know a
// computer's user: the text form of a security identifier.
class UserIdentity
{
public:
    virtual ~UserIdentity() = default;
    // Empty, with *error set, when the user cannot be told.
    virtual QString GetCurrentUserSidString(QString* error = nullptr) const = 0;
};

} // namespace pxn
