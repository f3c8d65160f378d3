#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>

namespace pxn {

// A started pppd: its process, the read end of the pipe its stdout and stderr
// go to, and a pidfd that turns readable when it ends (-1 on kernels without).
// The descriptors belong to whoever holds this.
struct PppProcess
{
    pid_t pid = -1;
    int logFd = -1;
    int pidFd = -1;

    // Runs program with arguments, in a process group of its own, without a shell, with exactly the environment
    // given ("NAME=value" words). The child reads secretOptions from descriptor 3
    // (a pipe, so they never touch a disk); descriptors past 3 are not inherited.
    // Sets *why and returns a pid of -1 when it cannot start.
    static PppProcess start(const QString& program, const QList<QByteArray>& arguments,
                            const QList<QByteArray>& environment, const QByteArray& secretOptions,
                            QString* why);
    // The descriptor number the secret options arrive on in the child.
    static constexpr int kSecretFd = 3;
};

} // namespace pxn
