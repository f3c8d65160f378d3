#pragma once

#include "Journal.h"
#include "Overrides.h"
#include "PageHandlers.h"
#include "SimOptions.h"
#include "SimState.h"
#include "shell/ServiceSettings.h"

#include <QList>
#include <QString>
#include <condition_variable>
#include <httplib.h>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace pxn::sim {

// The nodes and the control endpoint, each an HTTP server on its own thread.
class SimServer
{
public:
    SimServer(ServiceSettings settings, SimData data, QString bindAddress,
              const QString& journalFile = {});
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds and starts every node; throws std::runtime_error when a port
    // cannot be bound.
    void start(const NodePorts& ports);
    void stop();

    // (name, host:port) of directory, fallback, service, selfservice, control.
    QList<std::pair<QString, QString>> listening() const { return m_listening; }

private:
    struct Node
    {
        QString name;
        httplib::Server server;
        std::thread thread;
    };

    void serveNode(const QString& node, const httplib::Request& req, httplib::Response& res);
    static void cutMidBody(httplib::Response& res);
    void applyOverride(const Override& ov, const PageRequest& request, const httplib::Request& req,
                       httplib::Response& res);
    void answerNormally(const PageRequest& request, httplib::Response& res);
    void setupControl(httplib::Server& server);
    // false when the server is stopping
    bool waitFor(int ms);

    ServiceSettings m_settings;
    SimState m_state;
    QString m_bind;
    CodePage m_codePage;
    QByteArray m_invalidBytes;
    Journal m_journal;
    Overrides m_overrides;
    std::unique_ptr<PageHandlers> m_pages;
    std::list<Node> m_nodes;
    QList<std::pair<QString, QString>> m_listening;

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
};

} // namespace pxn::sim
