#include "app/InstanceChannel.h"
#include "platform/windows/WinError.h"
#include "platform/windows/WinUserIdentity.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <vector>
// clang-format off
#include <windows.h>
#include <aclapi.h> // after windows.h, which it needs
// clang-format on

namespace pxn::instance_channel {

namespace {

// The token's user, as the system keeps it; empty when it cannot be read.
std::vector<BYTE> tokenUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, info.data(), size, &size))
        info.clear();
    CloseHandle(token);
    return info;
}

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QString defaultFolder()
{
    // the user's local application data: the profile keeps other users out
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/pxnclient");
}

bool prepareFolder(const QString& folder, QString* why)
{
    if (QDir().mkpath(folder))
        return true;
    setWhy(why, folder + QStringLiteral(": cannot create the client's folder"));
    return false;
}

QString serverName(const QString&, const QString& key)
{
    // one pipe namespace for the whole machine: the user's SID keeps two
    // users' clients apart; the pipe's own ACL keeps the other users out
    QString sid = WinUserIdentity().GetCurrentUserSidString();
    if (sid.isEmpty())
        sid = qEnvironmentVariable("USERNAME");
    return QStringLiteral("pxnclient-") + sid + QLatin1Char('-') + key;
}

bool removeDeadLock(const QString& lockPath)
{
    // The holder keeps the file open without letting others delete it, so a
    // file that can be deleted has no holder. The process number it records
    // is no proof: it may be given again, even to this very program (Wine
    // hands out the same numbers in the same order).
    return DeleteFileW(
        reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lockPath).utf16()));
}

void removeLeftover(const QString&)
{
    // a pipe goes with the last handle to it: a client that ended left none
}

bool serverIsOwn(QLocalSocket& socket, QString* why)
{
    // another user may have taken the name first; the listening client sets
    // itself as the pipe's owner (QLocalServer::UserAccessOption)
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) {
        setWhy(why,
               QStringLiteral("the client's pipe cannot be checked: ") + windowsErrorText(read));
        return false;
    }
    const std::vector<BYTE> user = tokenUser();
    const bool own = owner && !user.empty() &&
                     EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    LocalFree(descriptor);
    if (!own)
        setWhy(why, QStringLiteral("the pipe of that name belongs to another user"));
    return own;
}

} // namespace pxn::instance_channel
