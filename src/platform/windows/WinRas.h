#pragma once

#include "platform/Ras.h"

#include <map>
#include <mutex>

namespace pxn {

// The dial-up service of Windows (rasapi32, wide-character calls).
//
// Phonebooks: the all-users one is the system's default phonebook, which RAS
// takes when it is given no path (a null phonebook); the current user's is the
// rasphone.pbk in the user's roaming application data,
// %APPDATA%\Microsoft\Network\Connections\Pbk\rasphone.pbk, named by its path
// (its folder is made when an entry is first written).
//
// Handles: RAS's connection handles may come back for a later connection, so
// each connection gets a number of this process's own, never reused, mapped to
// RAS's handle. A connection this object did not dial (another program's, or
// an earlier run's) gets one when it is first listed.
//
// Notifications: RAS calls the dial function on its own thread; it is told
// which connection by the callback id, so a notification that comes before
// RasDial has returned finds its connection too. hangUp() waits for one that
// is being delivered, and none follows.
class WinRas final : public Ras
{
public:
    struct Paths
    {
        // the user's phonebook file; empty for the one in the roaming application data
        QString userPhonebook;
    };

    explicit WinRas(Paths paths = {});
    ~WinRas() override;
    WinRas(const WinRas&) = delete;
    WinRas& operator=(const WinRas&) = delete;

    // The file RAS is given for the phonebook; empty for the all-users one, for
    // which it is given none.
    QString phonebookPath(RasPhonebook book) const;
    // %APPDATA%\Microsoft\Network\Connections\Pbk\rasphone.pbk
    static QString defaultUserPhonebook();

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

    // Called by the dial function; false when nobody here listens to the connection any more.
    bool deliver(RasHandle handle, void* rasConnection, quint16 state, quint32 error);

private:
    struct Connection
    {
        void* ras = nullptr; // RAS's handle; null until the dial has one
        RasPhonebook phonebook = RasPhonebook::CurrentUser;
        QString entryName;
        QString deviceName;
        RasNotifier notifier;
        quint16 state = RasState::OpenPort;
        quint32 error = 0;
        QString reason;
        bool up = false;        // reached Connected
        bool failed = false;    // the dial ended with an error before the link was up
        bool dropped = false;   // the link went down without a hang-up from here
        bool hungUp = false;    // hangUp() ran; the handle dies once RAS lets go
        RasStatistics counters; // the last RAS gave, kept for a dropped link
    };

    // Brings the connection's state up to date from RAS; InvalidHandle (and
    // the connection forgotten) once it is gone.
    quint32 refresh(RasHandle handle, Connection* snapshot, QString* why);
    void forget(RasHandle handle);

    QString m_userPhonebook;
    std::mutex m_mutex;
    std::map<RasHandle, Connection> m_connections;
};

} // namespace pxn
