#pragma once

#include <windows.h>

namespace pxn {

// A kernel handle closed when it goes; an invalid one (null or
// INVALID_HANDLE_VALUE, as the calls that make them fail) is never closed.
class WinHandle
{
public:
    explicit WinHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~WinHandle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    bool valid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace pxn
