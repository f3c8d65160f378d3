/*
 * Starts one program with posix_spawn, its output joined to a pipe for the caller and the secret
 * options waiting in another. The secrets are written and the write end is closed before the
 * spawn, so the child finds the complete text followed by end of file. File actions lay out
 * descriptors 0 to 3 and close the rest, while the attributes reset signals and open a new process
 * group. On success the pid, the pidfd and the log's read end pass to the caller.
 */
#include "platform/linux/PppProcess.h"

#include "platform/linux/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace pxn {

namespace {

// Above the child's standard descriptors and the secret one, so the dup2 calls of the
// spawn never find their target already taken by a source.
bool moveHigh(FileDescriptor& fd)
{
    // F_DUPFD_CLOEXEC picks the lowest free number from 10 up. Were the secret pipe on 1, say, the
    // log's dup2 onto 1 would replace it before it was copied to 3.
    const int high = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10);
    if (high < 0)
        return false;
    fd.reset(high);
    return true;
}

// Ties the init calls to their destroy calls on each way out of start(); a copy would destroy the
// same objects twice, so copying is off.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

PppProcess PppProcess::start(const QString& program, const QList<QByteArray>& arguments,
                             const QList<QByteArray>& environment,
                             const QByteArray& secretOptions, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return PppProcess{};
    };
    const QByteArray path = QFile::encodeName(program);
    if (::access(path.constData(), X_OK) != 0)
        return fail(systemError(QStringLiteral("cannot run %1 at %2").arg(QFileInfo(program).fileName(), program), errno));

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(systemError(QStringLiteral("pipe"), errno));
    FileDescriptor secretRead(ends[0]);
    FileDescriptor secretWrite(ends[1]);
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(systemError(QStringLiteral("pipe"), errno));
    FileDescriptor logRead(ends[0]);
    FileDescriptor logWrite(ends[1]);
    if (!moveHigh(secretRead) || !moveHigh(logWrite))
        return fail(systemError(QStringLiteral("fcntl"), errno));

    // a few hundred bytes: the pipe takes them all before anyone reads
    for (qsizetype written = 0; written < secretOptions.size();) {
        const ssize_t n = ::write(secretWrite.get(), secretOptions.constData() + written,
                                  size_t(secretOptions.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(systemError(QStringLiteral("writing the dial options"), errno));
        written += n;
    }
    secretWrite.reset();

    // The actions run in the child in the order they are added. The copies made by dup2 lack
    // close-on-exec and so survive the exec; closing from 4 up comes last because the sources lie
    // there.
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, logWrite.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, logWrite.get(), 2);
    ::posix_spawn_file_actions_adddup2(&setup.actions, secretRead.get(), kSecretFd);
    // descriptors another part of the program opened without close-on-exec stay here
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, kSecretFd + 1);

    // A blocked or ignored signal would stay so across the exec, and then the SIGTERM of a hang-up
    // might do nothing.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // a group of its own: what it starts (pptp, or xl2tpd's pppd) can be ended with it
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<QByteArray> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables(environment.begin(), environment.end());
    std::vector<char*> envp;
    for (QByteArray& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number and need not set errno, hence rc in the message.
    const int rc = ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes,
                                 argv.data(), envp.data());
    if (rc != 0)
        return fail(systemError(QStringLiteral("cannot start %1 at %2").arg(QFileInfo(program).fileName(), program), rc));

    PppProcess process;
    process.pid = pid;
    // An ended child keeps its pid until it is waited for, so this finds the right process even if
    // it is already gone. Failure gives -1, and the caller then has to poll with waitpid().
    process.pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(logRead.get(), F_SETFL, ::fcntl(logRead.get(), F_GETFL) | O_NONBLOCK);
    // release() leaves the descriptor open for the caller, who must close it. It was made
    // non-blocking so that a reader can drain it and stop.
    process.logFd = logRead.release();
    return process;
}

} // namespace pxn
