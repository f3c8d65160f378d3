/*
 * Words system error numbers as text and hands file descriptors from owner to owner, with -1
 * standing for none held.
 */
#include "platform/linux/SystemError.h"

#include <system_error>
#include <unistd.h>
#include <utility>

namespace pxn {

QString systemError(const QString& what, int error)
{
    return what + QStringLiteral(": ") +
           QString::fromStdString(std::generic_category().message(error));
}

int FileDescriptor::release()
{
    return std::exchange(m_fd, -1);
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace pxn
