/*
 * Prepares what one L2TP dial needs on disk and checks whether such dials can work here. create
 * makes a fresh private folder with two pipes and a configuration that names the options pipe, so
 * the pppd started by that xl2tpd reads what deliverOptions writes. The log pipe's read end is
 * opened before create returns and stays open as long as the object. deliverOptions may be called
 * again while it answers Waiting. The object owns its folder, and removeLeftovers clears folders
 * whose object never got to its destructor.
 */
#include "platform/linux/L2tpDial.h"

#include "platform/FailReason.h"
#include "platform/linux/PppPeerFile.h"
#include "platform/linux/PppProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pxn {

namespace {

// create, isDialXl2tpdCommandLine and removeLeftovers all build on this prefix; after a change,
// folders made under the old one are no longer recognised.
const QString kFolderPrefix = QStringLiteral("dial-");

// Runs the module loader once and waits for it: a fixed program with fixed words.
void loadModule(const L2tpConfig& config, const QList<QByteArray>& environment)
{
    QString ignored;
    const PppProcess loader = PppProcess::start(config.modprobeProgram, {"-q", "l2tp_ppp"},
                                                environment, {}, &ignored);
    // Not reported, because l2tpAvailable looks for modulePath again afterwards and that alone
    // decides its answer.
    if (loader.pid < 0)
        return;
    int status = 0;
    // Without the retry a signal would end the wait early, and the module would be looked for
    // before the loader had finished.
    while (::waitpid(loader.pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (const int fd : {loader.logFd, loader.pidFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A UDP port nobody uses now, so that dials of several users, or the system's own
// xl2tpd, do not share one.
int freeUdpPort()
{
    // Binding with port 0, left by the zeroed address, makes the kernel pick an unused port;
    // getsockname reads it back in network byte order.
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1701; // xl2tpd's own default
    return ntohs(address.sin_port);
}

} // namespace

bool l2tpAvailable(const L2tpConfig& config, const QList<QByteArray>& environment, QString* why)
{
    if (config.xl2tpdProgram.isEmpty() || config.runtimeDir.isEmpty())
        return fail(why, QStringLiteral("no xl2tpd is set up: this dialer makes PPTP connections only"));
    if (::access(QFile::encodeName(config.xl2tpdProgram).constData(), X_OK) != 0)
        return fail(why, systemError(QStringLiteral("xl2tpd is not installed at %1")
                                         .arg(config.xl2tpdProgram),
                                     errno));
    // The loader runs only when the path is missing, and its success is judged by the path and not
    // by its exit status.
    if (!QFileInfo::exists(config.modulePath))
        loadModule(config, environment);
    if (!QFileInfo::exists(config.modulePath))
        return fail(why, QStringLiteral("the kernel has no L2TP PPP support (the l2tp_ppp module "
                                        "is not loaded and could not be loaded)"));
    return true;
}

std::unique_ptr<L2tpDialFiles> L2tpDialFiles::create(const L2tpConfig& config, RasHandle handle,
                                                     const QString& server, QString* why)
{
    const auto failed = [why](const QString& reason) {
        fail(why, reason);
        return std::unique_ptr<L2tpDialFiles>();
    };
    const QByteArray base = QFile::encodeName(config.runtimeDir);
    // mkpath also succeeds for a folder that exists, so chmod is what narrows one made earlier
    // with a wider mode.
    if (!QDir().mkpath(config.runtimeDir) || ::chmod(base.constData(), 0700) != 0)
        return failed(systemError(
            QStringLiteral("cannot make the root-only folder %1").arg(config.runtimeDir), errno));
    // The handle is written in lower-case hexadecimal, which isDialXl2tpdCommandLine expects:
    // handle 26 gives dial-1a.
    const QString folder =
        QDir(config.runtimeDir).filePath(kFolderPrefix + QString::number(handle, 16));
    // a folder of an earlier dial with this handle would hold that dial's pipes
    QDir(folder).removeRecursively();
    // Fails if the old folder could not be removed, so a dial never starts with pipes left from
    // another.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return failed(systemError(QStringLiteral("cannot make %1").arg(folder), errno));
    // From here on each early return destroys files, and its destructor takes the half-made folder
    // away.
    std::unique_ptr<L2tpDialFiles> files(new L2tpDialFiles(folder));

    for (const char* pipe : {"options", "log"}) {
        if (::mkfifo(QFile::encodeName(files->path(pipe)).constData(), 0600) != 0)
            return failed(systemError(QStringLiteral("cannot make the pipe %1").arg(files->path(pipe)),
                                      errno));
    }
    // opened before pppd exists, so that its open for writing never waits
    files->m_logFd.reset(::open(QFile::encodeName(files->path("log")).constData(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (files->m_logFd.get() < 0)
        return failed(systemError(QStringLiteral("cannot open %1").arg(files->path("log")), errno));

    QByteArray text = "; the configuration of one dial's own xl2tpd\n"
                      "[global]\n"
                      "port = " + QByteArray::number(freeUdpPort()) + "\n"
                      "access control = yes\n"
                      "[lac pxn]\n"
                      "lns = " + server.toLatin1() + "\n"
                      "pppoptfile = " + QFile::encodeName(files->path("options")) + "\n"
                      "autodial = yes\n"
                      "redial = no\n"
                      "length bit = yes\n";
    // The text goes to a temporary file that commit renames, so xl2tpd.conf appears complete or
    // not at all; the mode is set before anything is written.
    QSaveFile file(files->path("xl2tpd.conf"));
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0 ||
        file.write(text) < 0 || !file.commit())
        return failed(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return files;
}

L2tpDialFiles::~L2tpDialFiles()
{
    // Closed by hand because the member's own destructor would run only after the folder was gone.
    m_logFd.reset();
    QDir(m_folder).removeRecursively();
}

QString L2tpDialFiles::path(const char* name) const
{
    return m_folder + u'/' + QLatin1String(name);
}

bool isDialXl2tpdCommandLine(const QString& commandLine)
{
    // in step with xl2tpdArguments and the folder names of create
    static const QRegularExpression dialSettings(
        QStringLiteral("(^| )-c .*/") + QRegularExpression::escape(kFolderPrefix) +
        QStringLiteral("[0-9a-f]+/xl2tpd\\.conf( |$)"));
    // For example, "xl2tpd -D -c /run/a/dial-1a/xl2tpd.conf -C x" matches, while a settings file
    // directly in /run/a does not.
    return dialSettings.match(commandLine).hasMatch();
}

QList<QByteArray> L2tpDialFiles::xl2tpdArguments() const
{
    // Control and pid file are named too, so that xl2tpd processes of several dials do not meet at
    // shared default paths.
    return {"-D",
            "-c", QFile::encodeName(path("xl2tpd.conf")),
            "-C", QFile::encodeName(path("control")),
            "-p", QFile::encodeName(path("xl2tpd.pid"))};
}

QByteArray L2tpDialFiles::pppdLogOption() const
{
    return "logfile " + PppPeerFile::quotedWord(QFile::encodeName(path("log"))) + '\n';
}

L2tpDialFiles::Delivery L2tpDialFiles::deliverOptions(const QByteArray& options, QString* why)
{
    // A second delivery would open the pipe again after pppd has read to its end.
    if (m_optionsDelivered)
        return Delivery::Done;
    // fails with ENXIO until pppd has the pipe open for reading
    FileDescriptor fd(::open(QFile::encodeName(path("options")).constData(),
                             O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 && errno == ENXIO)
        return Delivery::Waiting;
    if (fd.get() < 0) {
        fail(why, systemError(QStringLiteral("cannot open the options pipe"), errno));
        return Delivery::Failed;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // The pipe is blocking by now, so options larger than its free room wait for pppd to read
    // instead of failing with EAGAIN. A write may take only part, and the next one goes on from
    // there.
    for (qsizetype written = 0; written < options.size();) {
        const ssize_t n = ::write(fd.get(), options.constData() + written,
                                  std::size_t(options.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(why, systemError(QStringLiteral("writing the dial options"), errno));
            return Delivery::Failed;
        }
        written += n;
    }
    // the close is pppd's end of file
    m_optionsDelivered = true;
    return Delivery::Done;
}

void L2tpDialFiles::removeLeftovers(const QString& runtimeDir)
{
    // QDir takes an empty path for the current folder, where matching folders would then be
    // deleted.
    if (runtimeDir.isEmpty())
        return;
    const QDir dir(runtimeDir);
    for (const QString& name : dir.entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(dir.filePath(name)).removeRecursively();
}

} // namespace pxn
