#pragma once

#include "platform/UserIdentity.h"

#include <QByteArray>
#include <optional>
#include <sys/types.h>

namespace pxn {

// The Unix-user identifier form, S-1-22-1-<uid>, of the user who started the
// program. Started through pkexec or sudo, the program runs as root; the
// starting user is then named by PKEXEC_UID or SUDO_UID. Those are believed
// only when the real user is root, since anybody else could set them.
class LinuxUserIdentity final : public UserIdentity
{
public:
    QString GetCurrentUserSidString(QString* error = nullptr) const override;
};

QString unixUserSid(uid_t uid);

// A user id written as plain decimal digits, within the range of uid_t and
// not the reserved (uid_t)-1; nullopt otherwise.
std::optional<uid_t> parseUserId(const QByteArray& text);

} // namespace pxn
