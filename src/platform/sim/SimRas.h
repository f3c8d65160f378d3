#pragma once

#include "platform/Ras.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimRasScript.h"

#include <QHash>
#include <QList>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pxn {

// One dial as the simulated dialer received it.
struct SimDialRecord
{
    RasHandle handle = 0; // 0 when the dial was refused
    RasPhonebook phonebook = RasPhonebook::CurrentUser;
    QString entryName;
    RasEntryProperties properties;
    RasCredentials credentials;
    quint32 startResult = 0;
    qint64 atMs = 0;
};

// Calls of the simulated dialer that a test can make fail.
enum class SimRasCall
{
    WriteEntry,
    WriteCredentials,
    ReadCredentials,
    DeleteEntry,
    Dial
};

// A scripted dialer: an in-memory phonebook per location, and dials that
// run through the usual states on a thread of their own, to the outcome their
// scenario names. Every call may come from any thread.
class SimRas final : public Ras
{
public:
    explicit SimRas(std::shared_ptr<SimClock> clock = std::make_shared<SteadySimClock>(),
                    SimRasScript script = {});
    ~SimRas() override;
    SimRas(const SimRas&) = delete;
    SimRas& operator=(const SimRas&) = delete;

    void setScript(SimRasScript script);
    // Makes every later call of that kind fail with code (0 clears it).
    void setFault(SimRasCall call, quint32 code);
    // Makes every later write to book (entries, credentials, deletes) fail
    // with code, as the all-users phonebook does for a user without the
    // right to it (0 opens it again).
    void protectPhonebook(RasPhonebook book, quint32 code);
    QList<SimDialRecord> dialLog() const;
    // The states a successful dial passes through before Connected.
    static const QList<quint16>& dialStates();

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

private:
    struct Entry
    {
        RasEntryProperties properties;
        std::optional<RasCredentials> credentials;
    };
    struct Step
    {
        qint64 dueMs;
        quint16 state;
        quint32 error;
    };
    enum class Phase
    {
        Dialling,
        Stalled,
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
        RasEntryProperties properties;
        SimRasScenario scenario;
        RasNotifier notifier;
        Phase phase = Phase::Dialling;
        quint16 state = RasState::OpenPort;
        quint32 error = 0;
        std::deque<Step> steps;
        qint64 upAtMs = -1;
        qint64 trafficEndMs = -1; // when the counters stopped: drop or hang-up
        qint64 dropAtMs = -1;
        qint64 deadAtMs = -1;
        QString clientAddress;
    };
    struct Delivery
    {
        RasNotifier notifier;
        RasHandle handle;
        quint16 state;
        quint32 error;
    };
    using Phonebook = std::map<QString, Entry>;

    Phonebook& phonebook(RasPhonebook book) { return m_phonebooks[int(book)]; }
    // The fault of a write to book, if any: the call's own, then the book's.
    quint32 writeFault(SimRasCall call, RasPhonebook book) const;
    Connection* liveConnection(RasHandle handle);
    void run();
    // Applies everything due by nowMs; returns the next due time, or -1.
    qint64 settle(qint64 nowMs, std::vector<Delivery>& deliveries);
    void onClockMoved();

    std::shared_ptr<SimClock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_caughtUp;
    // held while notifiers run, so hangUp() can wait for one in flight
    std::mutex m_deliveryMutex;
    SimRasScript m_script;
    Phonebook m_phonebooks[2];
    std::map<RasHandle, Connection> m_connections;
    std::map<SimRasCall, quint32> m_faults;
    quint32 m_protected[2] = {0, 0};
    QList<SimDialRecord> m_dialLog;
    RasHandle m_nextHandle = 0x100;
    int m_nextAddress = 2;
    qint64 m_settledMs = -1;
    // counts calls that gave the worker new work, so a clock move waits for it too
    quint64 m_changes = 0;
    quint64 m_settledChanges = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace pxn
