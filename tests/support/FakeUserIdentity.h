#pragma once

#include "platform/UserIdentity.h"

namespace pxn::test {

// Answers with a set identifier, or fails when it is empty.
class FakeUserIdentity final : public UserIdentity
{
public:
    explicit FakeUserIdentity(QString sid) : sid(std::move(sid)) {}

    QString GetCurrentUserSidString(QString* error = nullptr) const override
    {
        if (sid.isEmpty() && error)
            *error = QStringLiteral("no user identity in this test");
        return sid;
    }

    QString sid;
};

} // namespace pxn::test
