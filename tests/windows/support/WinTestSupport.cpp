#include "WinTestSupport.h"

#include <atomic>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

namespace pxn::test {

QString scratchRegistryPath()
{
    static std::atomic<int> next{0};
    return QStringLiteral("Software\\PxnTests\\%1-%2").arg(GetCurrentProcessId()).arg(++next);
}

void deleteScratchKey(bool localMachine, const QString& path)
{
    const HKEY root = localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    RegDeleteTreeW(root, reinterpret_cast<const wchar_t*>(path.utf16()));
    // fails while other tests' keys are still there, as it should
    RegDeleteKeyW(root, L"Software\\PxnTests");
}

quint32 ipv4Address(const char* dotted)
{
    IN_ADDR parsed{};
    inet_pton(AF_INET, dotted, &parsed);
    return parsed.S_un.S_addr;
}

} // namespace pxn::test
