#include "platform/EchoCancel.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pxn {

EchoCancel::EchoCancel() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EchoCancel::~EchoCancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EchoCancel::cancel()
{
    // never read, so the count stays above zero and every later poll sees it
    m_cancelled.store(true);
    const uint64_t one = 1;
    if (m_fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
}

bool EchoCancel::cancelled() const
{
    return m_cancelled.load();
}

} // namespace pxn
