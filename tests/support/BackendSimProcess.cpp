/*
 * Runs the back-end simulator as a child process and talks to it over HTTP on the loopback
 * address. start() launches the program, reads name=address lines from its standard output into
 * m_nodes and returns once the control node is known; node(), port() and url() answer from that
 * table. The override, reset and journal calls all go through control(), which looks up the
 * control port there, so they need a successful start() first.
 */
#include "support/BackendSimProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <httplib.h>

namespace pxn::test {

QJsonObject SimOverride::toJson() const
{
    QJsonObject o{{QStringLiteral("page"), page}, {QStringLiteral("kind"), kind}};
    // For these two kinds the body goes along even when empty, so an empty answer can be asked for
    // explicitly. The other fields are left out at their empty or zero value.
    if (kind == QLatin1String("body") || kind == QLatin1String("status") || !body.isEmpty())
        o.insert(QStringLiteral("body"), body);
    if (!node.isEmpty())
        o.insert(QStringLiteral("node"), node);
    if (status != 0)
        o.insert(QStringLiteral("status"), status);
    if (delayMs != 0)
        o.insert(QStringLiteral("delayMs"), delayMs);
    if (size != 0)
        o.insert(QStringLiteral("size"), size);
    if (count != 0)
        o.insert(QStringLiteral("count"), count);
    return o;
}

BackendSimProcess::BackendSimProcess(QStringList extraArguments)
    : m_arguments(std::move(extraArguments))
{
}

BackendSimProcess::~BackendSimProcess()
{
    stop();
}

QString BackendSimProcess::programPath()
{
    return QStringLiteral(PXN_BACKEND_SIM_PATH);
}

bool BackendSimProcess::start(QString* error)
{
    // The error output is read before stop(), so the message holds what the program wrote up to
    // the failure.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why + QStringLiteral("; the simulator wrote: ") +
                     QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    };
    // Addresses from an earlier run must not end the wait below at once.
    m_nodes.clear();
    // Closing our end of its standard input ends the simulator even when this
    // process dies without running destructors.
    m_process.start(programPath(),
                    QStringList{QStringLiteral("--exit-on-stdin-close")} + m_arguments);
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("cannot start ") + programPath());

    const QDeadlineTimer deadline(15000);
    // The control node marks the end of the list: nodes printed after it are picked up only if
    // their lines have already arrived.
    while (!m_nodes.contains(QStringLiteral("control"))) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Splits at the first equals sign and skips lines that have none or have no name
            // before it.
            if (eq > 0)
                m_nodes.insert(line.left(eq), line.mid(eq + 1));
        }
        // Leaves at once instead of sitting through another wait for output.
        if (m_nodes.contains(QStringLiteral("control")))
            break;
        if (m_process.state() != QProcess::Running)
            return fail(
                QStringLiteral("the simulator ended with code %1").arg(m_process.exitCode()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("the simulator did not name its nodes in time"));
        // Waits in slices of at most 100 ms, so that an ended process and the deadline are noticed
        // even when nothing is printed.
        m_process.waitForReadyRead(100);
    }
    return true;
}

// Asks the program to end and kills it if it is still running after five seconds. Does nothing
// when no process runs, so the destructor may follow an explicit stop().
void BackendSimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString BackendSimProcess::node(const QString& name) const
{
    return m_nodes.value(name);
}

int BackendSimProcess::port(const QString& name) const
{
    const QString address = node(name);
    return address.mid(address.lastIndexOf(QLatin1Char(':')) + 1).toInt();
}

QString BackendSimProcess::url(const QString& nodeName, const QString& path) const
{
    return QStringLiteral("http://") + node(nodeName) + path;
}

// Makes a new client for each call. A method other than GET or DELETE is sent as a POST with the
// JSON body; when no HTTP reply comes, the status stays 0, which callers see as a failure because
// they compare with 200.
BackendSimProcess::ControlReply BackendSimProcess::control(const char* method,
                                                           const std::string& path,
                                                           const QByteArray& json) const
{
    httplib::Client client("127.0.0.1", port(QStringLiteral("control")));
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string m(method);
    const httplib::Result result = m == "GET" ? client.Get(path)
                                   : m == "DELETE"
                                       ? client.Delete(path)
                                       : client.Post(path, json.toStdString(), "application/json");
    if (!result)
        return {};
    return {result->status, QByteArray::fromStdString(result->body)};
}

int BackendSimProcess::override(const SimOverride& override)
{
    const ControlReply reply = control(
        "POST", "/override", QJsonDocument(override.toJson()).toJson(QJsonDocument::Compact));
    if (reply.status != 200)
        return -1;
    // A reply without a numeric id counts as refused too.
    return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("id")).toInt(-1);
}

bool BackendSimProcess::removeOverride(int id)
{
    return control("DELETE", "/override?id=" + std::to_string(id)).status == 200;
}

bool BackendSimProcess::clearOverrides()
{
    return control("DELETE", "/overrides").status == 200;
}

bool BackendSimProcess::reset()
{
    return control("POST", "/reset").status == 200;
}

QJsonArray BackendSimProcess::journal(const QString& page) const
{
    // A failed request has an empty body, which parses to an empty array.
    const QJsonArray all = QJsonDocument::fromJson(control("GET", "/journal").body).array();
    if (page.isEmpty())
        return all;
    QJsonArray out;
    for (const QJsonValue& entry : all) {
        if (entry.toObject().value(QStringLiteral("page")).toString() == page)
            out.append(entry);
    }
    return out;
}

} // namespace pxn::test
