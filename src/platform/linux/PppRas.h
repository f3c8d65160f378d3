#pragma once

#include "platform/Ras.h"
#include "platform/linux/L2tpDial.h"
#include "platform/linux/PppLog.h"

#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace pxn {

// What a dial does around its pppd besides starting it (the dial service's host
// route to the server and its record of what it started). Each call runs with
// the dialer's lock held and must not call the dialer.
class PppLinkHooks
{
public:
    virtual ~PppLinkHooks() = default;
    // Before pppd starts; *dialAddress may be set to the address pptp is to use.
    // A failure refuses the dial with the code returned.
    virtual quint32 prepare(RasHandle handle, const QString& server, QString* dialAddress,
                            QString* why) = 0;
    virtual void started(RasHandle handle, pid_t pid) = 0;
    // Once for every prepare() that succeeded, after its pppd ended or did not start.
    virtual void ended(RasHandle handle) = 0;
    // The link's peer named DNS servers (they come after the link is up).
    virtual void learnedDns(RasHandle) {}
};

// A dial whose link is up, and the interface pppd made for it.
struct PppUpLink
{
    RasHandle handle = 0;
    QString interface;
    QStringList dnsServers; // what the peer gave over IPCP (usepeerdns), if anything yet
};

struct PppRasConfig
{
    QString userPeersDir;     // the current user's phonebook
    QString allUsersPeersDir; // the all-users phonebook
    QString pppdProgram = QStringLiteral("/usr/sbin/pppd");
    QString pptpProgram = QStringLiteral("/usr/sbin/pptp");
    QString sysfsNetRoot = QStringLiteral("/sys/class/net");
    // how long a hung-up pppd may take over its SIGTERM to end its link before SIGKILL
    int killAfterMs = 10000;
    // pppd's whole environment
    QList<QByteArray> environment{QByteArrayLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                                  QByteArrayLiteral("LANG=C")};
    // variables of this process's environment that pppd gets too, as they are at each dial
    // (the tests' stand-in for pppd reads its part there)
    QList<QByteArray> passEnvironment;
    // the code page the user name and password are sent in
    QByteArray codePage = QByteArrayLiteral("GBK");
    // the first handle; the dial service gives each user's dialer its own range
    RasHandle firstHandle = 0x100;
    // L2TP entries: a private xl2tpd per dial (none configured: refused)
    L2tpConfig l2tp;
    PppLinkHooks* hooks = nullptr;

    // The user's folder under configFolder; the all-users one in machineFolder when that
    // can be written, else in fallbackMachineFolder, else beside the user's.
    static PppRasConfig forFolders(const QString& configFolder, const QString& machineFolder,
                                   const QString& fallbackMachineFolder = {});
    static PppRasConfig defaults();
};

// The dial-up service on pppd: phonebook entries are pppd peer files, a dial is
// one pppd process (with pptp as its pty) whose log tells the link's states.
// Credentials stay in this process's memory; a dial hands them and the entry's
// options to pppd through a pipe, so pppd reads no file a user could change.
// An L2TP entry's dial is an xl2tpd of its own that starts pppd, which gets its
// options through a pipe too; it has the same states, errors and counters.
class PppRas final : public Ras
{
public:
    explicit PppRas(PppRasConfig config);
    // Ends every pppd still running and waits for it.
    ~PppRas() override;
    PppRas(const PppRas&) = delete;
    PppRas& operator=(const PppRas&) = delete;

    // The peer file of an entry; empty for a name that is not a plain file name.
    QString peerFilePath(RasPhonebook book, const QString& entry) const;

    quint32 setEntryProperties(RasPhonebook book, const QString& entry,
                               const RasEntryProperties& properties,
                               QString* why = nullptr) override;
    quint32 entryProperties(RasPhonebook book, const QString& entry, RasEntryProperties* properties,
                            QString* why = nullptr) override;
    quint32 validateEntryName(RasPhonebook book, const QString& entry,
                              QString* why = nullptr) override;
    quint32 deleteEntry(RasPhonebook book, const QString& entry, QString* why = nullptr) override;
    quint32 setCredentials(RasPhonebook book, const QString& entry,
                           const RasCredentials& credentials, QString* why = nullptr) override;
    quint32 credentials(RasPhonebook book, const QString& entry, RasCredentials* credentials,
                        QString* why = nullptr) override;
    quint32 dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                 RasNotifier notifier, RasHandle* handle, QString* why = nullptr) override;
    quint32 hangUp(RasHandle handle, QString* why = nullptr) override;
    quint32 connectionStatus(RasHandle handle, RasConnectionStatus* status,
                             QString* why = nullptr) override;
    quint32 projection(RasHandle handle, RasProjection* projection,
                       QString* why = nullptr) override;
    quint32 statistics(RasHandle handle, RasStatistics* statistics,
                       QString* why = nullptr) override;
    quint32 activeConnections(QList<RasActiveConnection>* connections,
                              QString* why = nullptr) override;

    // The dials whose links are up now.
    QList<PppUpLink> upLinks() const;
    // Dials with a pppd that has not ended: dialling, up, or hanging up.
    int liveConnections() const;

    // Whether L2TP entries can be dialled here; the reason when not.
    bool l2tpAvailable(QString* why = nullptr) const;

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase
    {
        Dialling,
        Failed,
        Up,
        Dropped,
        HangingUp
    };
    struct Connection
    {
        RasHandle handle = 0;
        RasPhonebook phonebook = RasPhonebook::CurrentUser;
        QString entryName;
        QString deviceName;
        pid_t pid = -1;
        int logFd = -1;
        int pidFd = -1;
        int wakeFd = -1; // an eventfd that makes the reader look at the kill time again
        bool reaped = false;
        RasNotifier notifier;
        // held while the notifier runs, so a hang-up can wait for a call in flight
        std::mutex deliveryMutex;
        Phase phase = Phase::Dialling;
        quint16 state = RasState::OpenPort;
        quint32 error = 0;
        QString failReason; // why the dial failed, for the user
        QString interface;
        QString clientAddress;
        QString serverAddress;
        QStringList dnsServers;
        std::optional<Clock::time_point> upAt;
        Clock::time_point endAt; // when a link that was up went down
        std::optional<Clock::time_point> killAt;
        quint32 lastSent = 0;
        quint32 lastReceived = 0;
        std::thread reader;
        // L2TP: pid is the dial's xl2tpd, which runs pppd; pppd's log comes apart
        std::unique_ptr<L2tpDialFiles> l2tp;
        QByteArray l2tpOptions; // the credentials among them, until pppd has read them
        // when pppd's log ended: its xl2tpd gets a moment to say how pppd ended
        std::optional<Clock::time_point> pppdEndedAt;
        std::optional<int> pppdWaitStatus; // how xl2tpd says its pppd ended
        bool tunnelFailed = false;

        void wake() const;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    QString folder(RasPhonebook book) const;
    quint32 readEntry(RasPhonebook book, const QString& entry, RasEntryProperties* properties,
                      QString* why) const;
    quint32 writePeerFile(const QString& path, const QByteArray& text, QString* why) const;
    ConnectionPtr liveConnection(RasHandle handle) const;
    void readLog(const ConnectionPtr& c);
    // Applies one log line; the states to report go into *states.
    void applyLogLine(Connection& c, QByteArrayView line, std::vector<quint16>* states);
    // An L2TP dial's xl2tpd line: when its pppd or tunnel ended, xl2tpd is ended too.
    void applyXl2tpdLine(Connection& c, QByteArrayView line);
    // Gives an L2TP dial's pppd its options once it opened their pipe.
    void deliverL2tpOptions(Connection& c);
    void deliver(Connection& c, std::unique_lock<std::mutex>& lock,
                 const std::vector<quint16>& states, quint32 error);
    void finish(const ConnectionPtr& c, int waitStatus);
    static PppExitOutcome l2tpOutcome(const Connection& c, int xl2tpdWaitStatus);
    // SIGTERM to a pppd (or xl2tpd) not reaped yet, and SIGKILL to its process group
    // from the reader after killAfterMs.
    void terminate(Connection& c) const;
    void readCounters(Connection& c);
    void joinFinishedReaders();

    const PppRasConfig m_config;
    mutable std::mutex m_mutex;
    std::map<std::pair<RasPhonebook, QString>, RasCredentials> m_credentials;
    std::map<RasHandle, ConnectionPtr> m_connections;
    // readers of connections that are gone, joined later from a caller's thread
    std::vector<std::thread> m_finishedReaders;
    RasHandle m_nextHandle;
};

} // namespace pxn
