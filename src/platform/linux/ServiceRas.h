#pragma once

#include "dial-protocol/DialProtocol.h"
#include "platform/Ras.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pxn {

// What the dial service says about itself and about the caller.
struct DialServiceInfo
{
    QString version;
    bool allowed = false;
    QString group; // whose members may dial
};

// The dialer of a user without root rights: every call is one request to the
// privileged dial service (pxn-dial-service) over its Unix socket; dial states
// arrive on a thread of this object, which runs the notifiers. The service
// keeps the phonebook and the credentials for this user; they travel over the
// socket only.
class ServiceRas final : public Ras
{
public:
    static constexpr const char* kDefaultSocket = "/run/pxn-dial-service.sock";

    // Connects and asks the service who it is; nullptr with the reason when no
    // service answers at socketPath.
    static std::unique_ptr<ServiceRas> connect(const QString& socketPath, DialServiceInfo* info,
                                               QString* why);
    ~ServiceRas() override;
    ServiceRas(const ServiceRas&) = delete;
    ServiceRas& operator=(const ServiceRas&) = delete;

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

    // Whether L2TP can be dialled through the service; false with the reason.
    bool l2tpPossible(QString* why);
    // One request of any operation over this connection; true when it succeeded,
    // else false with the service's reason. For the route and DNS backends.
    bool request(dial::Message request, dial::Message* answer, QString* why);
    // The same, with the answer's code (0 for success).
    quint32 requestCode(dial::Message request, dial::Message* answer, QString* why);

private:
    explicit ServiceRas(int fd);
    struct Pending
    {
        std::optional<dial::Message> answer;
        RasNotifier notifier; // a dial's, registered as its answer arrives
    };
    // Sends the request and waits for its answer; the answer's code, with its reason.
    quint32 call(dial::Message request, dial::Message* answer, QString* why,
                 RasNotifier notifier = {});
    quint32 entryCall(const char* verb, RasPhonebook book, const QString& entry,
                      dial::Message* answer, QString* why, dial::Message request = {});
    quint32 handleCall(const char* verb, RasHandle handle, dial::Message* answer, QString* why);
    void readAnswers();
    void take(const dial::Message& message);

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<quint64, Pending> m_pending;
    std::map<RasHandle, RasNotifier> m_notifiers;
    std::mutex m_sendMutex;
    // held while a notifier runs, so a hang-up can wait for a call in flight
    std::mutex m_deliveryMutex;
    quint64 m_nextId = 1;
    bool m_closed = false;
    int m_wakeFd = -1;
    std::thread m_reader;
};

} // namespace pxn
