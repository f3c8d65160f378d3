#pragma once

#include <QString>

namespace pxn {

// "what: the system's text for error", for reasons that name a failed call.
QString systemError(const QString& what, int error);

// Owns one file descriptor and closes it when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Hands the descriptor on; this one owns nothing afterwards.
    int release();
    // Closes the descriptor held and takes fd.
    void reset(int fd = -1);

private:
    int m_fd;
};

} // namespace pxn
