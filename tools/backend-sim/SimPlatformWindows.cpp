#include "SimPlatform.h"

#include <cstdio>
#include <thread>
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

namespace pxn::sim {

namespace {

HANDLE stopEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleControl(DWORD)
{
    SetEvent(stopEvent());
    return TRUE;
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

} // namespace

void ignoreBrokenPipes()
{
    // Winsock reports a closed peer as an error of the send, never as a signal
}

bool dropConnection(int localPort, int remotePort)
{
    // sockets are handles, which come in multiples of four from the bottom of
    // the process's table; anything not a socket fails the first call
    constexpr UINT_PTR kHandleBound = 0x10000;
    for (UINT_PTR handle = 4; handle < kHandleBound; handle += 4) {
        const auto socket = static_cast<SOCKET>(handle);
        sockaddr_storage local{}, peer{};
        int localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            ::shutdown(socket, SD_BOTH);
            return true;
        }
    }
    return false;
}

void prepareStopWait()
{
    stopEvent();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void waitForStop(bool stdinClose)
{
    if (stdinClose) {
        std::thread([] {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
            }
            SetEvent(stopEvent());
        }).detach();
    }
    WaitForSingleObject(stopEvent(), INFINITE);
}

} // namespace pxn::sim
