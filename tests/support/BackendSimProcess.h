#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pxn::test {

// A scripted answer of the back-end simulator (see pxn-backend-sim --help).
struct SimOverride
{
    QString page{}; // "usercheck", "usercheckpxn67_en.php", a path, or "*"
    QString kind{}; // body, status, delay, drop, empty, oversize, invalid
    QString body{}; // body, status
    QString node{}; // empty: every node
    int status = 0; // 0: the simulator's default
    int delayMs = 0;
    qint64 size = 0; // oversize; 0: the default 8 MiB
    int count = 0;   // 0: until removed

    QJsonObject toJson() const;
};

// The real pxn-backend-sim program, started for a test and ended with it.
// Nodes are named directory, fallback, service, selfservice and control.
class BackendSimProcess
{
public:
    explicit BackendSimProcess(QStringList extraArguments = {});
    ~BackendSimProcess();
    BackendSimProcess(const BackendSimProcess&) = delete;
    BackendSimProcess& operator=(const BackendSimProcess&) = delete;

    // Starts the program and waits until it names its nodes. On failure
    // *error holds the reason and what the program wrote.
    bool start(QString* error = nullptr);
    void stop();

    static QString programPath();

    QString node(const QString& name) const; // "127.0.0.1:PORT", empty when unknown
    int port(const QString& name) const;
    QString directoryNode() const { return node(QStringLiteral("directory")); }
    QString fallbackNode() const { return node(QStringLiteral("fallback")); }
    QString serviceNode() const { return node(QStringLiteral("service")); }
    QString selfServiceNode() const { return node(QStringLiteral("selfservice")); }
    QString url(const QString& nodeName, const QString& path) const;

    // The override's id, or -1 when the simulator refused it.
    int override(const SimOverride& override);
    bool removeOverride(int id);
    bool clearOverrides();
    // Data as loaded, no overrides, empty journal.
    bool reset();
    // Requests received, oldest first; with a page key only that page's.
    QJsonArray journal(const QString& page = {}) const;

private:
    struct ControlReply
    {
        int status = 0;
        QByteArray body;
    };
    ControlReply control(const char* method, const std::string& path,
                         const QByteArray& json = {}) const;

    QStringList m_arguments;
    QProcess m_process;
    QHash<QString, QString> m_nodes;
};

} // namespace pxn::test
