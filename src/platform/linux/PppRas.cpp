/*
 * Keeps VPN entries as peer files and dials them through pppd, or through an xl2tpd that starts
 * pppd. dial() registers a Connection and gives it a thread running readLog(), which turns log
 * lines into states, hands them to the notifier through deliver() and ends in finish() once the
 * process is reaped. m_mutex guards the connections and is let go while a notifier runs. A dial
 * goes from Dialling to Up and then Dropped, or to Failed, and those two keep their handle until
 * hangUp(); from HangingUp, finish() removes it.
 */
#include "platform/linux/PppRas.h"

#include "platform/CodePage.h"
#include "platform/PlatformLog.h"
#include "platform/linux/FolderAccess.h"
#include "platform/linux/PppLog.h"
#include "platform/linux/PppPeerFile.h"
#include "platform/linux/PppProcess.h"
#include "platform/linux/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace pxn {

namespace {

// pppd's own limits for a name and a secret, less the terminating zero.
constexpr int kMaxUserBytes = 255;
constexpr int kMaxPasswordBytes = 255;
// An unfinished line longer than this is thrown away by readLog(), so a stream without line ends
// cannot grow the buffer without limit.
constexpr qsizetype kMaxLogLine = 4096;
constexpr const char* kPinnedRemoteName = "pxn-dial-server";
// how long an xl2tpd has to report how its pppd ended before it is ended itself
constexpr std::chrono::milliseconds kXl2tpdReportMs{1000};

// The options only the dial's pppd may see: they reach it through a pipe. The
// server takes the name and password in its code page, as the original dial sent them.
std::optional<QByteArray> secretOptions(const RasCredentials& credentials,
                                        const QByteArray& codePageName, QString* why)
{
    // Domain CORP and user ann give CORP\ann; quotedWord() later doubles the backslash for pppd's
    // parser.
    const QString user = credentials.domain.isEmpty()
                             ? credentials.userName
                             : credentials.domain + u'\\' + credentials.userName;
    const CodePage codePage(codePageName);
    const QByteArray userBytes = codePage.encode(user);
    const QByteArray passwordBytes = codePage.encode(credentials.password);
    // Decoding the bytes again and comparing shows whether the code page dropped or replaced a
    // character. The dial is refused then, rather than sent with a different password.
    if (codePage.decode(userBytes) != user ||
        codePage.decode(passwordBytes) != credentials.password) {
        *why = QStringLiteral("the user name or password holds characters the %1 code page "
                              "cannot carry")
                   .arg(QString::fromLatin1(codePageName));
        return std::nullopt;
    }
    // pppd keeps both as zero-terminated strings, so a zero inside would cut them short.
    if (userBytes.contains('\0') || passwordBytes.contains('\0')) {
        *why = QStringLiteral("the user name or password holds a zero character");
        return std::nullopt;
    }
    // The limits count encoded bytes, not characters: 128 characters of two bytes each make 256
    // and are refused.
    if (userBytes.size() > kMaxUserBytes || passwordBytes.size() > kMaxPasswordBytes) {
        *why = QStringLiteral("the user name or password is longer than pppd takes (255 bytes)");
        return std::nullopt;
    }
    // without a password of its own, pppd takes one for the user name from /etc/ppp/*-secrets
    if (passwordBytes.isEmpty()) {
        *why = QStringLiteral("a dial needs a password");
        return std::nullopt;
    }
    QByteArray options;
    if (!userBytes.isEmpty())
        options += "user " + PppPeerFile::quotedWord(userBytes) + '\n';
    options += "password " + PppPeerFile::quotedWord(passwordBytes) + '\n';
    // a server name no secrets file lists, whatever the entry says
    options += "remotename " + QByteArray(kPinnedRemoteName) + '\n';
    return options;
}

// A missing file and an unreadable number both give nullopt, so the caller can keep its last value
// instead of taking a zero.
std::optional<quint64> readCounter(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const quint64 value = file.readAll().trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// A negative span counts as 0. The result keeps the low 32 bits of the milliseconds, so it starts
// again from 0 after about 49.7 days.
quint32 elapsedMs(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return quint32(quint64(std::max<qint64>(0, ms)));
}

} // namespace

// An L2TP dial that ended before its link was up, from what its xl2tpd said.
PppExitOutcome PppRas::l2tpOutcome(const Connection& c, int xl2tpdWaitStatus)
{
    // pppd's own status comes first because it says more than the state of the tunnel around it:
    // the same table then explains PPTP and L2TP failures alike.
    if (c.pppdWaitStatus)
        return pppExitOutcome(*c.pppdWaitStatus);
    if (c.tunnelFailed)
        return {RasError::VpnFailed,
                QStringLiteral("the L2TP server did not answer or closed the tunnel")};
    return {RasError::VpnFailed,
            QStringLiteral("xl2tpd ended before pppd did (%1)")
                .arg(WIFSIGNALED(xl2tpdWaitStatus)
                         ? QStringLiteral("signal %1").arg(WTERMSIG(xl2tpdWaitStatus))
                         : QStringLiteral("exit status %1").arg(WEXITSTATUS(xl2tpdWaitStatus)))};
}

PppRasConfig PppRasConfig::forFolders(const QString& configFolder, const QString& machineFolder,
                                      const QString& fallbackMachineFolder)
{
    PppRasConfig config;
    config.userPeersDir = QDir::cleanPath(configFolder + QStringLiteral("/pxnclient/peers"));
    // The machine folder wins if it can be used, or if there is no fallback to turn to. With
    // configFolder "/c" and a usable folder "/c/pxnclient", both phonebooks would land in
    // "/c/pxnclient/peers", so the test further down moves the shared one to
    // "/c/pxnclient/all-users-peers".
    const QString usable = writableOrCreatable(machineFolder) || fallbackMachineFolder.isEmpty()
                               ? machineFolder
                               : fallbackMachineFolder;
    config.allUsersPeersDir = QDir::cleanPath(usable + QStringLiteral("/peers"));
    config.l2tp.xl2tpdProgram = QStringLiteral("/usr/sbin/xl2tpd");
    config.l2tp.runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                             QStringLiteral("/pxnclient/l2tp");
    // the two phonebooks never share a folder
    if (!writableOrCreatable(usable) || config.allUsersPeersDir == config.userPeersDir)
        config.allUsersPeersDir =
            QDir::cleanPath(configFolder + QStringLiteral("/pxnclient/all-users-peers"));
    return config;
}

PppRasConfig PppRasConfig::defaults()
{
    return forFolders(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                      QStringLiteral("/var/lib/pxnclient"),
                      userStateFolder() + QStringLiteral("/pxnclient"));
}

PppRas::PppRas(PppRasConfig config)
    : m_config(std::move(config)), m_nextHandle(m_config.firstHandle)
{
}

// Ends the dials that still run and waits for their threads, so no reader touches this object
// afterwards. The threads are moved out under the lock and joined without it, because each needs
// m_mutex to get through finish().
PppRas::~PppRas()
{
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [handle, c] : m_connections) {
            // Without a notifier, and with the phase at HangingUp, finish() removes the dial
            // quietly instead of reporting a failure.
            c->notifier = nullptr;
            if (c->phase == Phase::Dialling || c->phase == Phase::Up)
                c->phase = Phase::HangingUp;
            // A dial already being ended keeps its deadline; a new terminate() would put the
            // SIGKILL off.
            if (!c->killAt)
                terminate(*c);
            readers.push_back(std::move(c->reader));
        }
    }
    for (std::thread& t : readers) {
        if (t.joinable())
            t.join();
    }
    // Collects the threads of dials that were hung up earlier. The ones moved out above leave
    // empty thread objects in that list, which the joinable() test skips.
    joinFinishedReaders();
}

QString PppRas::folder(RasPhonebook book) const
{
    return book == RasPhonebook::AllUsers ? m_config.allUsersPeersDir : m_config.userPeersDir;
}

// An empty path stands for a refused name, and the callers test for it before they touch the disk.
QString PppRas::peerFilePath(RasPhonebook book, const QString& entry) const
{
    // a valid name holds no separator and does not start with a dot, so it stays in the folder
    if (!isValidRasEntryName(entry))
        return {};
    return QDir(folder(book)).absoluteFilePath(entry);
}

quint32 PppRas::setEntryProperties(RasPhonebook book, const QString& entry,
                                   const RasEntryProperties& properties, QString* why)
{
    const QString path = peerFilePath(book, entry);
    if (path.isEmpty())
        return rasInvalidEntryName(entry, why);
    QString reason;
    // Checked on writing so that the user hears of it early. dial() checks again, since the file
    // can be edited in between.
    if (properties.type == RasEntryType::Vpn &&
        !PppPeerFile::isSafeServerAddress(properties.localPhoneNumber, &reason))
        return rasFailure(RasError::InvalidParameter, reason, why);

    const QString dir = folder(book);
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir))
            return rasFailure(
                RasError::CannotWritePhonebook,
                QStringLiteral("cannot create the %1 folder %2").arg(rasPhonebookName(book), dir),
                why);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Readers of peer files take the same mutex. Credentials stored for the entry stay as they are
    // when its properties are replaced.
    std::lock_guard lock(m_mutex);
    return writePeerFile(path, PppPeerFile::text(properties, m_config.pptpProgram), why);
}

quint32 PppRas::writePeerFile(const QString& path, const QByteArray& text, QString* why) const
{
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader meets the old
    // text or the new one, not a part. The mode is set before the text goes in, and a return ahead
    // of commit() discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0 ||
        file.write(text) < 0 || !file.commit())
        return rasFailure(RasError::CannotWritePhonebook,
                          QStringLiteral("cannot write %1: %2").arg(path, file.errorString()), why);
    return RasError::Success;
}

// Takes no lock itself: the callers hold m_mutex. With a null properties pointer it still opens
// and parses the file, which setCredentials() and credentials() use as a test that the entry
// exists and is readable.
quint32 PppRas::readEntry(RasPhonebook book, const QString& entry, RasEntryProperties* properties,
                          QString* why) const
{
    const QString path = peerFilePath(book, entry);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return rasEntryNotFound(book, entry, why);
    // a link put in place of the file is not followed
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        // Saved first, because close() may overwrite errno. AutoCloseHandle applies once the QFile
        // has opened, so after a failed open the descriptor is closed by hand.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return rasFailure(RasError::CannotOpenPhonebook,
                          systemError(QStringLiteral("cannot read %1").arg(path), error), why);
    }
    QString reason;
    const std::optional<RasEntryProperties> parsed = PppPeerFile::parse(file.readAll(), &reason);
    if (!parsed)
        return rasFailure(RasError::CannotOpenPhonebook, path + QStringLiteral(": ") + reason, why);
    if (properties)
        *properties = *parsed;
    return RasError::Success;
}

quint32 PppRas::entryProperties(RasPhonebook book, const QString& entry,
                                RasEntryProperties* properties, QString* why)
{
    std::lock_guard lock(m_mutex);
    return readEntry(book, entry, properties, why);
}

// Success means the name is valid and free at this moment; nothing is reserved. A file that
// readEntry() could not parse still counts as an existing entry.
quint32 PppRas::validateEntryName(RasPhonebook book, const QString& entry, QString* why)
{
    const QString path = peerFilePath(book, entry);
    if (path.isEmpty())
        return rasInvalidEntryName(entry, why);
    if (QFileInfo::exists(path))
        return rasEntryExists(book, entry, why);
    return RasError::Success;
}

// Asks for the file's existence and not for its content, so a damaged entry can be deleted too. A
// running dial of the entry goes on, as it has its own copies of what it needs.
quint32 PppRas::deleteEntry(RasPhonebook book, const QString& entry, QString* why)
{
    std::lock_guard lock(m_mutex);
    const QString path = peerFilePath(book, entry);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return rasEntryNotFound(book, entry, why);
    QFile file(path);
    if (!file.remove())
        return rasFailure(RasError::CannotWritePhonebook,
                          QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()),
                          why);
    // Forgotten after the file is gone, so a failed removal leaves entry and credentials together,
    // and a later entry of the same name does not inherit them.
    m_credentials.erase({book, entry});
    return RasError::Success;
}

quint32 PppRas::setCredentials(RasPhonebook book, const QString& entry,
                               const RasCredentials& credentials, QString* why)
{
    std::lock_guard lock(m_mutex);
    const quint32 code = readEntry(book, entry, nullptr, why);
    if (code != RasError::Success)
        return code;
    // Held in the object and not written to the peer file, so they last no longer than this
    // PppRas.
    m_credentials[{book, entry}] = credentials;
    return RasError::Success;
}

quint32 PppRas::credentials(RasPhonebook book, const QString& entry, RasCredentials* credentials,
                            QString* why)
{
    std::lock_guard lock(m_mutex);
    const quint32 code = readEntry(book, entry, nullptr, why);
    if (code != RasError::Success)
        return code;
    // An entry without stored credentials gives empty ones and still succeeds.
    if (credentials) {
        const auto it = m_credentials.find({book, entry});
        *credentials = it == m_credentials.end() ? RasCredentials{} : it->second;
    }
    return RasError::Success;
}

quint32 PppRas::dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                     RasNotifier notifier, RasHandle* handle, QString* why)
{
    // Comes before the lock below, because it takes m_mutex itself.
    joinFinishedReaders();
    if (handle)
        *handle = 0;
    if (!handle || !notifier)
        return rasFailure(RasError::InvalidParameter,
                          QStringLiteral("a dial needs a handle and a notifier"), why);

    // Held until dial() returns. The reader thread begins by taking this mutex, so no state
    // reaches the notifier before the connection is in the map and the caller's handle is set. The
    // hooks run under it as well, here and in the reader, so they must not call back into methods
    // that lock it, such as upLinks().
    std::unique_lock lock(m_mutex);
    RasEntryProperties properties;
    if (const quint32 code = readEntry(book, entry, &properties, why); code != RasError::Success)
        return code;
    if (properties.type != RasEntryType::Vpn)
        return rasFailure(
            RasError::PortNotAvailable,
            QStringLiteral("\"%1\" is not a VPN entry; this dialer only dials VPN entries "
                           "through pppd and pptp")
                .arg(entry),
            why);
    QString reason;
    const bool l2tp = !PppPeerFile::usesPptp(properties);
    if (l2tp && !l2tpAvailable(&reason))
        return rasFailure(
            RasError::PortNotAvailable,
            QStringLiteral("\"%1\" is an L2TP entry, and L2TP cannot be dialled here: %2")
                .arg(entry, reason),
            why);
    if (!PppPeerFile::isSafeServerAddress(properties.localPhoneNumber, &reason))
        return rasFailure(RasError::InvalidParameter, reason, why);
    // Failed, Dropped and HangingUp dials do not stand in the way, so an entry can be dialled
    // again before its old handle is gone.
    for (const auto& [h, c] : m_connections) {
        const bool live = c->phase == Phase::Dialling || c->phase == Phase::Up;
        if (live && c->phonebook == book && c->entryName == entry)
            return rasFailure(RasError::DialAlreadyInProgress,
                              QStringLiteral("\"%1\" is already dialled").arg(entry), why);
    }

    RasCredentials used = credentials;
    // Stored credentials step in when both fields are empty. A user name given alone is not
    // completed with the stored password; secretOptions() then refuses the dial for want of one.
    if (used.userName.isEmpty() && used.password.isEmpty()) {
        const auto stored = m_credentials.find({book, entry});
        if (stored != m_credentials.end())
            used = stored->second;
    }
    const std::optional<QByteArray> secrets = secretOptions(used, m_config.codePage, &reason);
    if (!secrets)
        return rasFailure(RasError::InvalidParameter, reason, why);
    if (!l2tp && ::access(QFile::encodeName(m_config.pptpProgram).constData(), X_OK) != 0)
        return rasFailure(
            RasError::PortNotAvailable,
            systemError(QStringLiteral("pptp is not installed at %1").arg(m_config.pptpProgram),
                        errno),
            why);

    // A number is used up even if the dial fails from here on. Once prepare() has succeeded, each
    // later failure in this method has to call ended() for the handle; after a successful return
    // finish() does it.
    const RasHandle newHandle = m_nextHandle++;
    QString dialAddress;
    if (m_config.hooks) {
        const quint32 code =
            m_config.hooks->prepare(newHandle, properties.localPhoneNumber, &dialAddress, why);
        if (code != RasError::Success)
            return code;
    }
    // Process 4711 and handle 7 give pxn-4711-7, so two running clients do not share a link name.
    const QByteArray linkName =
        "pxn-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(newHandle);
    std::unique_ptr<L2tpDialFiles> l2tpFiles;
    if (l2tp) {
        l2tpFiles = L2tpDialFiles::create(
            m_config.l2tp, newHandle,
            dialAddress.isEmpty() ? properties.localPhoneNumber : dialAddress, &reason);
        if (!l2tpFiles) {
            if (m_config.hooks)
                m_config.hooks->ended(newHandle);
            return rasFailure(RasError::PortNotAvailable, reason, why);
        }
    }
    // pppd reads the options the properties give now, whatever was edited into the peer
    // file or whichever pptp was configured when it was written, all from a pipe
    QByteArray options = PppPeerFile::text(properties, m_config.pptpProgram, dialAddress);
    // xl2tpd starts this pppd, so what a PPTP dial passes as arguments has to go into the options
    // text here. readLog() delivers it once pppd opens its options pipe.
    if (l2tpFiles)
        options += "nodetach\n" + l2tpFiles->pppdLogOption() + "linkname " + linkName + '\n';
    options += *secrets;
    // For PPTP, pppd reads its options from the inherited pipe as if it were a file and logs to
    // descriptor 1, which start() has joined to the log pipe.
    const QList<QByteArray> arguments =
        l2tpFiles
            ? l2tpFiles->xl2tpdArguments()
            : QList<QByteArray>{"file",     "/dev/fd/" + QByteArray::number(PppProcess::kSecretFd),
                                "nodetach", "logfd",
                                "1",        "linkname",
                                linkName};
    QList<QByteArray> environment = m_config.environment;
    for (const QByteArray& name : m_config.passEnvironment) {
        // A variable that is not set is left out, which differs from passing it on empty.
        if (qEnvironmentVariableIsSet(name.constData()))
            environment.append(name + '=' + qgetenv(name.constData()));
    }
    // xl2tpd gets no options on the secret pipe, so its descriptor 3 is at end of file from the
    // start.
    const PppProcess process =
        PppProcess::start(l2tpFiles ? m_config.l2tp.xl2tpdProgram : m_config.pppdProgram, arguments,
                          environment, l2tpFiles ? QByteArray() : options, &reason);
    if (process.pid < 0) {
        options.fill('\0');
        if (m_config.hooks)
            m_config.hooks->ended(newHandle);
        return rasFailure(RasError::PortNotAvailable, reason, why);
    }
    if (m_config.hooks)
        m_config.hooks->started(newHandle, process.pid);
    // terminate() writes to this so that readLog() wakes from a poll without time limit and sees
    // the new deadline.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // Shared between the map and the reader thread: the map entry may be erased while the thread
    // still works on it.
    auto c = std::make_shared<Connection>();
    c->handle = newHandle;
    c->phonebook = book;
    c->entryName = entry;
    c->deviceName = properties.deviceName;
    c->pid = process.pid;
    c->logFd = process.logFd;
    c->pidFd = process.pidFd;
    c->wakeFd = wakeFd;
    c->notifier = std::move(notifier);
    if (l2tpFiles) {
        c->l2tp = std::move(l2tpFiles);
        // The two byte arrays share their data until the fill below, which detaches options first,
        // so this copy stays intact until deliverL2tpOptions() has used it.
        c->l2tpOptions = options;
    }
    options.fill('\0');
    try {
        c->reader = std::thread([this, c] { readLog(c); });
    } catch (const std::system_error& e) {
        // no thread to watch it: the process goes at once, as if it had never started
        ::kill(-process.pid, SIGKILL);
        ::waitpid(process.pid, nullptr, 0);
        // finish() would have closed these at the end of the thread; without a thread it is done
        // here, after the process has been reaped.
        for (const int fd : {process.logFd, process.pidFd, wakeFd}) {
            if (fd >= 0)
                ::close(fd);
        }
        c->l2tpOptions.fill('\0');
        if (m_config.hooks)
            m_config.hooks->ended(newHandle);
        return rasFailure(RasError::PortNotAvailable,
                          QStringLiteral("cannot start a thread for the dial: %1")
                              .arg(QString::fromLocal8Bit(e.what())),
                          why);
    }
    m_connections.emplace(newHandle, c);
    *handle = newHandle;
    return RasError::Success;
}

QList<PppUpLink> PppRas::upLinks() const
{
    std::lock_guard lock(m_mutex);
    QList<PppUpLink> links;
    for (const auto& [handle, c] : m_connections) {
        // An interface name can still be missing on a link that is up, if no log line gave it;
        // such a link is left out.
        if (c->phase == Phase::Up && !c->interface.isEmpty())
            links.append({handle, c->interface, c->dnsServers});
    }
    return links;
}

// A dial being hung up counts, because its process may still be running. activeConnections()
// leaves it out.
int PppRas::liveConnections() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& entry) {
        const Phase phase = entry.second->phase;
        return phase == Phase::Dialling || phase == Phase::Up || phase == Phase::HangingUp;
    }));
}

bool PppRas::l2tpAvailable(QString* why) const
{
    return pxn::l2tpAvailable(m_config.l2tp, m_config.environment, why);
}

// The caller holds m_mutex. Whatever is in the map is returned, so a Failed or Dropped dial is
// found too until it is hung up.
PppRas::ConnectionPtr PppRas::liveConnection(RasHandle handle) const
{
    const auto it = m_connections.find(handle);
    return it == m_connections.end() ? nullptr : it->second;
}

// Frees the handle of a dial that has ended, or starts ending a running one and returns without
// waiting for its process; finish() then removes the handle. A repeated call during that time
// succeeds and changes nothing.
quint32 PppRas::hangUp(RasHandle handle, QString* why)
{
    // This reference keeps the connection, and the deliveryMutex used below, alive after the map
    // entry is erased.
    ConnectionPtr c;
    std::thread reader;
    {
        std::lock_guard lock(m_mutex);
        c = liveConnection(handle);
        if (!c)
            return rasNoConnection(handle, why);
        switch (c->phase) {
        case Phase::HangingUp:
            break;
        case Phase::Failed:
        case Phase::Dropped:
            // pppd is gone already
            m_connections.erase(handle);
            reader = std::move(c->reader);
            break;
        case Phase::Dialling:
        case Phase::Up:
            if (c->phase == Phase::Up) {
                // Read before the SIGTERM, since the interface and its counters vanish with pppd.
                // The end time is fixed here too, so statistics() stops counting while the process
                // winds down.
                readCounters(*c);
                c->endAt = Clock::now();
            }
            c->phase = Phase::HangingUp;
            // Cleared under m_mutex, so a deliver() that starts later finds nobody to call.
            c->notifier = nullptr;
            terminate(*c);
            break;
        }
    }
    // a notification already on its way finishes before the hang-up returns
    {
        // Waits with m_mutex released: the notifier being waited for may itself call a method that
        // needs it, and holding it here would block both.
        std::lock_guard wait(c->deliveryMutex);
    }
    // A thread cannot join itself, so when the notifier hangs up from the reader thread, that
    // thread is detached and runs out alone. For a dial still running, reader is empty and neither
    // branch applies.
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
        reader.join();
    else if (reader.joinable())
        reader.detach();
    return RasError::Success;
}

quint32 PppRas::connectionStatus(RasHandle handle, RasConnectionStatus* status, QString* why)
{
    std::lock_guard lock(m_mutex);
    const ConnectionPtr c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    // The reason text goes with Failed; a Dropped link is described by its state and error alone.
    if (status)
        *status = {c->state, c->error, c->phase == Phase::Failed ? c->failReason : QString()};
    return RasError::Success;
}

quint32 PppRas::projection(RasHandle handle, RasProjection* projection, QString* why)
{
    std::lock_guard lock(m_mutex);
    const ConnectionPtr c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    // A link that was up or is being ended gives NoConnection. Dialling and Failed fall to the
    // next test and give ProjectionNotComplete.
    if (c->phase == Phase::Dropped || c->phase == Phase::HangingUp)
        return rasFailure(RasError::NoConnection, QStringLiteral("the link is down"), why);
    if (c->phase != Phase::Up)
        return rasFailure(RasError::ProjectionNotComplete, QStringLiteral("the link is not up yet"),
                          why);
    if (projection)
        *projection = {c->clientAddress, c->serverAddress};
    return RasError::Success;
}

// The caller holds m_mutex. The low 32 bits of each counter are kept, so 4294967301 bytes are
// stored as 5.
void PppRas::readCounters(Connection& c)
{
    if (c.interface.isEmpty())
        return;
    const QString base =
        m_config.sysfsNetRoot + u'/' + c.interface + QStringLiteral("/statistics/");
    // the interface is gone once pppd ends: what was last read stays
    if (const auto sent = readCounter(base + QStringLiteral("tx_bytes")))
        c.lastSent = quint32(*sent);
    if (const auto received = readCounter(base + QStringLiteral("rx_bytes")))
        c.lastReceived = quint32(*received);
}

quint32 PppRas::statistics(RasHandle handle, RasStatistics* statistics, QString* why)
{
    std::lock_guard lock(m_mutex);
    const ConnectionPtr c = liveConnection(handle);
    if (!c)
        return rasNoConnection(handle, why);
    if (!statistics)
        return RasError::Success;
    *statistics = {};
    // A dial that has not come up reports zeros and success.
    if (!c->upAt)
        return RasError::Success;
    if (c->phase == Phase::Up)
        readCounters(*c);
    // After the link has ended, the counters last read and the fixed end time give the same answer
    // on each call. hangUp() and finish() set endAt when they take a link out of Up.
    const Clock::time_point end = c->phase == Phase::Up ? Clock::now() : c->endAt;
    *statistics = {c->lastSent, c->lastReceived, elapsedMs(*c->upAt, end)};
    return RasError::Success;
}

quint32 PppRas::activeConnections(QList<RasActiveConnection>* connections, QString*)
{
    std::lock_guard lock(m_mutex);
    if (!connections)
        return RasError::Success;
    connections->clear();
    // handles grow with each dial, so the map's order is the dials' order
    for (const auto& [handle, c] : m_connections) {
        // A Dropped link stays listed until it is hung up, so its owner can still find the handle.
        if (c->phase == Phase::Failed || c->phase == Phase::HangingUp)
            continue;
        connections->append({handle, c->entryName, c->phonebook, c->deviceName});
    }
    return RasError::Success;
}

// Asks the process to end and sets the time at which readLog() kills its whole group. The caller
// holds m_mutex. Each call starts the wait afresh, hence the killAt tests in front of several
// calls.
void PppRas::terminate(Connection& c) const
{
    // After waitpid() the number may belong to another process.
    if (c.reaped)
        return;
    ::kill(c.pid, SIGTERM);
    c.killAt = Clock::now() + std::chrono::milliseconds(m_config.killAfterMs);
    c.wake();
}

void PppRas::Connection::wake() const
{
    if (wakeFd >= 0) {
        const quint64 one = 1;
        // The result does not matter: a write fails when the counter is full, and a counter above
        // zero wakes the reader anyway.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

// Called with the state lock held and returns with it held, but lets it go while the notifier
// runs. The connection may have changed phase by then, so a caller must not rely on what it read
// before.
void PppRas::deliver(Connection& c, std::unique_lock<std::mutex>& lock,
                     const std::vector<quint16>& states, quint32 error)
{
    if (states.empty() || !c.notifier)
        return;
    // A copy, because hangUp() may clear the member while the call is under way.
    const RasNotifier notifier = c.notifier;
    // taken before the state lock is let go, so a hang-up cannot slip in between
    std::unique_lock delivering(c.deliveryMutex);
    lock.unlock();
    // The error goes with the last state and the earlier ones carry 0. A log line that gives
    // Projected and Connected leads to two calls, in that order.
    for (std::size_t i = 0; i < states.size(); ++i)
        notifier(c.handle, states[i], i + 1 == states.size() ? error : 0);
    // Let go before the state lock is taken again, so a hang-up waiting for this delivery need not
    // wait for that lock as well.
    delivering.unlock();
    lock.lock();
}

// Applies one pppd log line to the connection under m_mutex and collects the states newly reached,
// which readLog() passes to deliver(). Interface and DNS lines are handled ahead of the Dialling
// test because they count in other phases too.
void PppRas::applyLogLine(Connection& c, QByteArrayView line, std::vector<quint16>* states)
{
    using Kind = PppLogEvent::Kind;
    const PppLogEvent event = parsePppLogLine(line);
    if (event.kind == Kind::None)
        return;
    if (event.kind == Kind::Interface) {
        c.interface = event.value;
        return;
    }
    // pppd names the peer's servers just after the addresses: the link is up by then
    if (event.kind == Kind::DnsAddress) {
        constexpr qsizetype kMostServers = 2; // IPCP has a primary and a secondary
        if ((c.phase == Phase::Dialling || c.phase == Phase::Up) &&
            c.dnsServers.size() < kMostServers && !c.dnsServers.contains(event.value)) {
            // A server named as both primary and secondary is kept once. The hook runs after the
            // list has grown, once for each new server.
            c.dnsServers.append(event.value);
            if (m_config.hooks)
                m_config.hooks->learnedDns(c.handle);
        }
        return;
    }
    // Once the link is up, later address lines change neither the stored addresses nor the states.
    if (c.phase != Phase::Dialling)
        return;
    // States move upwards, so a repeated log line reports nothing twice. This rests on the numeric
    // order of the RasState values.
    const auto reach = [&](quint16 state) {
        if (c.state < state) {
            c.state = state;
            states->push_back(state);
        }
    };
    switch (event.kind) {
    case Kind::DeviceConnected:
        if (c.interface.isEmpty())
            c.interface = event.value;
        reach(RasState::DeviceConnected);
        // the link goes on to the authentication at once
        reach(RasState::Authenticate);
        break;
    case Kind::AuthSucceeded:
        // Fills in the step before if no Connect line was seen: from ConnectDevice this reports
        // Authenticate and then Authenticated.
        reach(RasState::Authenticate);
        reach(RasState::Authenticated);
        break;
    case Kind::AuthFailed:
        // No failure is reported yet. pppd ends after this, and finish() takes the error from how
        // it ended.
        reach(RasState::Authenticate);
        break;
    case Kind::LocalAddress:
        c.clientAddress = event.value;
        break;
    case Kind::RemoteAddress:
        c.serverAddress = event.value;
        break;
    default:
        break;
    }
    // Either address may come first; the link counts as up when both are known. The phase changes
    // before the states are delivered, so a notifier told of Connected can call projection() at
    // once.
    if (!c.clientAddress.isEmpty() && !c.serverAddress.isEmpty()) {
        reach(RasState::Projected);
        reach(RasState::Connected);
        c.phase = Phase::Up;
        c.upAt = Clock::now();
        readCounters(c);
    }
}

void PppRas::applyXl2tpdLine(Connection& c, QByteArrayView line)
{
    using Kind = Xl2tpdLogEvent::Kind;
    const Xl2tpdLogEvent event = parseXl2tpdLogLine(line);
    switch (event.kind) {
    case Kind::None:
        return;
    case Kind::PppdExited:
        // Packed the way waitpid() packs it, so pppExitOutcome() can read it: exit status 19 is
        // stored as 19 * 256 = 4864.
        c.pppdWaitStatus = W_EXITCODE(event.number, 0);
        break;
    case Kind::PppdKilled:
        // The low seven bits of a wait status hold the signal, so signal 9 is stored as 9.
        c.pppdWaitStatus = event.number & 0x7f;
        break;
    case Kind::TunnelFailed:
        c.tunnelFailed = true;
        break;
    }
    // this dial's xl2tpd has nothing more to do
    if (!c.killAt)
        terminate(c);
}

// Tried on each round of readLog() under the lock until pppd has its options. Nothing happens for
// a PPTP dial, after delivery or while the dial is being ended.
void PppRas::deliverL2tpOptions(Connection& c)
{
    if (!c.l2tp || c.l2tp->optionsDelivered() || c.killAt)
        return;
    QString reason;
    switch (c.l2tp->deliverOptions(c.l2tpOptions, &reason)) {
    case L2tpDialFiles::Delivery::Waiting:
        // The options are kept for the next round; on the other outcomes they are wiped below.
        return;
    case L2tpDialFiles::Delivery::Failed:
        qCWarning(lcPlatform).noquote() << QStringLiteral("handle %1:").arg(c.handle)
                                        << "an L2TP dial's pppd did not get its options:" << reason;
        terminate(c);
        break;
    case L2tpDialFiles::Delivery::Done:
        break;
    }
    // clear() alone would free the memory with the password still in it, so it is overwritten
    // first.
    c.l2tpOptions.fill('\0');
    c.l2tpOptions.clear();
}

// Body of a dial's thread: it loops until the process is reaped, reads what is left in the pipes
// and calls finish(). The reference is to the thread's own copy, so the connection outlives its
// map entry.
void PppRas::readLog(const ConnectionPtr& c)
{
    // a pppd gone between the open of its options pipe and the write is an error, not a signal
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock lock(m_mutex);
    // Reported before a log line is read, so the notifier hears ConnectDevice first.
    c->state = RasState::ConnectDevice;
    deliver(*c, lock, {RasState::ConnectDevice}, 0);
    const bool l2tp = c->l2tp != nullptr;
    const int pppdLogFd = l2tp ? c->l2tp->pppdLogFd() : -1;
    lock.unlock();

    // pppd's log: the process's output, or for L2TP a pipe only pppd writes to,
    // beside xl2tpd's own output
    struct Channel
    {
        int fd;
        bool open;
        bool fromPppd;
        QByteArray pending;
    };
    // For PPTP the first channel is parsed as pppd's log and the second is unused. For L2TP the
    // first carries xl2tpd's words and the second pppd's.
    Channel channels[2] = {{c->logFd, true, !l2tp, {}}, {pppdLogFd, l2tp, true, {}}};
    // Reads until the pipe is empty or ended and handles each complete line. A line split over two
    // reads waits in pending until its end arrives.
    const auto readAvailable = [&](Channel& channel) {
        char buffer[4096];
        bool ended = false;
        for (;;) {
            const ssize_t n = ::read(channel.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                ended = true;
            if (n <= 0)
                break;
            channel.pending.append(buffer, n);
        }
        // A last line without a line end would be lost, so it gets one when the pipe closes.
        if (ended && !channel.pending.isEmpty() && !channel.pending.endsWith('\n'))
            channel.pending.append('\n');
        std::vector<quint16> states;
        qsizetype start = 0;
        QByteArray& pending = channel.pending;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArrayView line = QByteArrayView(pending).sliced(start, end - start);
            // Locked for each line and not for the whole batch, so a hang-up can take effect
            // between two lines. That also keeps deliver() supplied with a held lock.
            lock.lock();
            states.clear();
            if (channel.fromPppd)
                applyLogLine(*c, line, &states);
            else
                applyXl2tpdLine(*c, line);
            deliver(*c, lock, states, 0);
            lock.unlock();
        }
        pending.remove(0, start);
        // After an overlong start is dropped, the rest of that line is treated as a line of its
        // own.
        if (pending.size() > kMaxLogLine)
            pending.clear();
        if (ended) {
            // A closed channel must leave the poll set, because a pipe at its end stays ready and
            // the loop would spin.
            channel.open = false;
            lock.lock();
            if (&channel == &channels[1]) {
                // pppd has ended: its xl2tpd is of no use once it said how
                c->pppdEndedAt = Clock::now();
            }
            lock.unlock();
        }
    };

    int waitStatus = 0;
    for (;;) {
        // Without a pidfd nothing signals the end of the process, so waitpid() is asked every 50
        // ms. With one, the poll may wait as long as it likes.
        int timeoutMs = c->pidFd < 0 ? 50 : -1;
        lock.lock();
        deliverL2tpOptions(*c);
        if (l2tp && !c->l2tp->optionsDelivered() && !c->killAt)
            timeoutMs = 20; // until pppd opens the options pipe
        if (c->pppdEndedAt && !c->killAt) {
            const auto waited = Clock::now() - *c->pppdEndedAt;
            if (waited >= kXl2tpdReportMs)
                terminate(*c);
            else {
                // Cutting to whole milliseconds rounds down, so 1 is added: with 0.4 ms left the
                // wait is 1 ms and not a run of polls that return at once.
                const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       kXl2tpdReportMs - waited)
                                       .count()) +
                               1;
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        // The process is not yet reaped here, so its number still names this dial's group. The
        // deadline is cleared after the SIGKILL, so the signal is not repeated on each round.
        if (c->killAt) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*c->killAt - Clock::now())
                    .count();
            if (left <= 0) {
                // the whole group: pptp, or the pppd an xl2tpd started, goes too
                ::kill(-c->pid, SIGKILL);
                c->killAt.reset();
            } else {
                timeoutMs = timeoutMs < 0 ? int(left) : std::min(timeoutMs, int(left) + 1);
            }
        }
        // reaped under the lock, so a hang-up never signals a pid that was handed on
        if (::waitpid(c->pid, &waitStatus, WNOHANG) == c->pid)
            c->reaped = true;
        lock.unlock();
        // Leaves before the poll, as no further event is sure to come from a process that is gone.
        if (c->reaped)
            break;

        // poll() skips negative descriptors and reports no events for them, so closed channels and
        // a missing pidfd need no special case.
        pollfd fds[4] = {{channels[0].open ? channels[0].fd : -1, POLLIN, 0},
                         {channels[1].open ? channels[1].fd : -1, POLLIN, 0},
                         {c->pidFd, POLLIN, 0},
                         {c->wakeFd, POLLIN, 0}};
        if (::poll(fds, 4, timeoutMs) < 0 && errno != EINTR)
            timeoutMs = 50; // cannot wait: look again shortly
        // Reading sets the counter back to zero; left alone, it would make each later poll return
        // at once.
        if (fds[3].revents != 0) {
            quint64 count;
            [[maybe_unused]] const ssize_t n = ::read(c->wakeFd, &count, sizeof count);
        }
        for (int i = 0; i < 2; ++i) {
            // Tested against zero and not for POLLIN, because a closed pipe may report a hang-up
            // alone, and the read is what finds its end.
            if (channels[i].open && fds[i].revents != 0)
                readAvailable(channels[i]);
        }
    }
    // what was written before the end, as far as children do not hold the pipes open
    for (Channel& channel : channels) {
        if (channel.open)
            readAvailable(channel);
    }
    // No end of file after the last read means that some process still holds pppd's log pipe.
    if (l2tp && channels[1].open) {
        // xl2tpd died without ending its pppd: the link must not outlive the dial
        ::kill(-c->pid, SIGTERM);
    }
    finish(c, waitStatus);
}

// Runs on the reader thread after the process is reaped: releases what the dial held and settles
// its final phase.
void PppRas::finish(const ConnectionPtr& c, int waitStatus)
{
    std::unique_lock lock(m_mutex);
    c->l2tpOptions.fill('\0');
    c->l2tpOptions.clear();
    // Closed and set to -1 under the lock, so a later wake() does not write to a number that now
    // belongs to something else.
    for (int* fd : {&c->logFd, &c->pidFd, &c->wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (m_config.hooks)
        m_config.hooks->ended(c->handle);
    switch (c->phase) {
    case Phase::HangingUp:
        // the handle dies with its process
        m_connections.erase(c->handle);
        // The thread cannot join itself, so it leaves its handle for joinFinishedReaders(), which
        // the next dial() or the destructor calls.
        m_finishedReaders.push_back(std::move(c->reader));
        break;
    case Phase::Up:
        // No notifier call is made for a lost link: connectionStatus() shows it, and the entry
        // stays for its statistics until hangUp().
        c->phase = Phase::Dropped;
        c->state = RasState::Disconnected;
        c->error = RasError::PortDisconnected;
        c->endAt = Clock::now();
        break;
    case Phase::Dialling: {
        const PppExitOutcome outcome =
            c->l2tp ? l2tpOutcome(*c, waitStatus) : pppExitOutcome(waitStatus);
        // Set before the delivery below, so a notifier that hangs up at once finds a Failed dial
        // and frees the handle.
        c->phase = Phase::Failed;
        c->error = outcome.error;
        c->failReason = outcome.why;
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("handle %1:").arg(c->handle)
            << QStringLiteral("dialling \"%1\" failed: %2").arg(c->entryName, outcome.why);
        // Repeats the last state reached, this time with the error, so the notifier learns how far
        // the dial got.
        deliver(*c, lock, {c->state}, outcome.error);
        break;
    }
    case Phase::Failed:
    case Phase::Dropped:
        break;
    }
    // Kept until now because the choice of outcome above depends on it, and readLog() read pppd's
    // log through it.
    c->l2tp.reset();
}

// The list is swapped out under the lock and joined without it, so other calls are not held up
// while a thread runs out.
void PppRas::joinFinishedReaders()
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finishedReaders);
    }
    for (std::thread& t : finished) {
        if (t.joinable())
            t.join();
    }
}

} // namespace pxn
