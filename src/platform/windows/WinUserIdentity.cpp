/*
 * Reads the user from the process token and returns the SID in its text form, or an empty string
 * with the reason in error.
 */
#include "platform/windows/WinUserIdentity.h"

#include "platform/windows/WinError.h"

#include <vector>
// clang-format off
#include <windows.h>
#include <sddl.h> // after windows.h, which it needs
// clang-format on

namespace pxn {

namespace {

// Reads the thread's last error, so it has to run before another Windows call can change that.
QString failed(QString* error, const QString& what)
{
    if (error)
        *error = what + QStringLiteral(": ") + lastWindowsError();
    return {};
}

} // namespace

QString WinUserIdentity::GetCurrentUserSidString(QString* error) const
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return failed(error, QStringLiteral("cannot open the process token"));
    DWORD size = 0;
    // This call only learns the size; it fails for want of a buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
    const DWORD readError = GetLastError();
    CloseHandle(token);
    if (!read) {
        // CloseHandle may have changed the last error, so the saved one is put back for failed()
        // to report.
        SetLastError(readError);
        return failed(error, QStringLiteral("cannot read the token's user"));
    }
    // The SID lies inside info, which must live until the conversion.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(info.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text))
        return failed(error, QStringLiteral("cannot write the user's SID"));
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

} // namespace pxn
