/*
 * Gives the starting user's uid as an identifier string: a real uid other than 0 directly, under
 * root the one in PKEXEC_UID or else SUDO_UID, read by parseUserId.
 */
#include "platform/linux/LinuxUserIdentity.h"

#include <QtGlobal>
#include <limits>
#include <unistd.h>

namespace pxn {

QString unixUserSid(uid_t uid)
{
    return QStringLiteral("S-1-22-1-") + QString::number(uid);
}

std::optional<uid_t> parseUserId(const QByteArray& text)
{
    // Ten digits suffice for a 32-bit id and cannot overflow the 64-bit sum.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    if (value >= std::numeric_limits<uid_t>::max())
        return std::nullopt;
    return static_cast<uid_t>(value);
}

QString LinuxUserIdentity::GetCurrentUserSidString(QString* error) const
{
    const uid_t real = ::getuid();
    if (real != 0)
        return unixUserSid(real);
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        if (!qEnvironmentVariableIsSet(name))
            continue;
        const QByteArray value = qgetenv(name);
        if (const std::optional<uid_t> uid = parseUserId(value))
            return unixUserSid(*uid);
        // The first variable set decides: a malformed one fails instead of passing for root or
        // trying the next.
        if (error)
            *error = QString::fromLatin1(name) + QStringLiteral(" does not hold a user id: ") +
                     QString::fromLocal8Bit(value);
        return {};
    }
    // Root without either variable is the user itself: S-1-22-1-0.
    return unixUserSid(real);
}

} // namespace pxn
