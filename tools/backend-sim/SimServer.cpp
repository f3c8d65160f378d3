/*
 * Runs five HTTP servers, four simulated nodes and a control endpoint, each listening on its own
 * thread. A node request is decoded in the service's code page, matched against the overrides,
 * written to the journal, and then answered by the page handlers or by the override. The control
 * endpoint works on the same overrides, journal and account state, so its changes show in later
 * node requests. start() binds all ports before it builds the page handlers, which need the final
 * addresses, and only then starts the threads; stop() wakes delayed answers before it joins them.
 */
#include "SimServer.h"

#include "SimOptions.h"
#include "SimPlatform.h"

#include <QJsonDocument>
#include <chrono>
#include <stdexcept>

namespace pxn::sim {

using namespace Qt::StringLiterals;

namespace {

QString hostPort(const QString& host, int port)
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// Reads the bytes as UTF-8 whatever the node's code page is. It serves headers, methods and
// control parameters; page paths and fields go through m_codePage instead.
QString fromWire(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void sendJson(httplib::Response& res, const QJsonDocument& doc, int status = 200)
{
    res.status = status;
    res.set_content(doc.toJson(QJsonDocument::Indented).toStdString(),
                    "application/json; charset=utf-8");
}

void sendJson(httplib::Response& res, const QJsonObject& o, int status = 200)
{
    sendJson(res, QJsonDocument(o), status);
}

void sendError(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, QJsonObject{{u"error"_s, message}}, status);
}

// The override keys from a JSON body or from query and form parameters.
QJsonObject overrideRequest(const httplib::Request& req)
{
    // rfind from position 0 tests only the start of the value, so "application/json;
    // charset=utf-8" counts as JSON too.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
        // A failed parse gives a null document, so this one test turns away both broken JSON and a
        // valid array. The /override handler makes a 400 of the exception.
        if (!doc.isObject())
            throw OverrideError("the body is not a JSON object: " +
                                error.errorString().toStdString());
        return doc.object();
    }
    // Values stay strings here, numbers too: "a=5" yields "5", not 5. When a name comes twice,
    // insert() replaces the earlier value.
    QJsonObject o;
    for (const auto& [name, value] : req.params)
        o.insert(fromWire(name), fromWire(value));
    return o;
}

} // namespace

// m_codePage and m_invalidBytes are computed from members initialised before them, so the
// declaration order in the class matters: m_settings must stay above m_codePage, and that above
// m_invalidBytes.
SimServer::SimServer(ServiceSettings settings, SimData data, QString bindAddress,
                     const QString& journalFile)
    : m_settings(std::move(settings)), m_state(std::move(data)), m_bind(std::move(bindAddress)),
      m_codePage(m_settings.codePage), m_invalidBytes(invalidBytes(m_codePage)),
      m_journal(journalFile)
{
}

// Destroying a joinable std::thread ends the process, so stop() also runs here, after a start()
// that threw as well as after an earlier stop().
SimServer::~SimServer()
{
    stop();
}

void SimServer::start(const NodePorts& ports)
{
    // A client that goes away while we write must not end the process.
    ignoreBrokenPipes();

    // The control server answers loopback only, so when the nodes bind to a wider address it still
    // listens on 127.0.0.1. A loopback bind address is used as it is.
    const QString controlHost = isLoopbackAddress(m_bind) ? m_bind : u"127.0.0.1"_s;
    const std::pair<QString, int> wanted[] = {{u"directory"_s, ports.directory},
                                              {u"fallback"_s, ports.fallback},
                                              {u"service"_s, ports.service},
                                              {u"selfservice"_s, ports.selfService},
                                              {u"control"_s, ports.control}};
    for (const auto& [name, port] : wanted) {
        // A std::list keeps its elements in place as it grows, which the thread lambda below
        // needs: it holds a reference to the server inside the node.
        Node& node = m_nodes.emplace_back();
        node.name = name;
        // With a count of one, a connection closes after a single request, so an idle client does
        // not hold on to a worker thread.
        node.server.set_keep_alive_max_count(1);
        node.server.set_payload_max_length(4 * 1024 * 1024);
        const bool control = name == "control"_L1;
        const std::string host = (control ? controlHost : m_bind).toStdString();
        int bound = port;
        // Port 0 asks the system for a free port, and bind_to_any_port returns the one chosen.
        // bind_to_port only reports success, so its failure is mapped to -1 and one test covers
        // both ways.
        if (port == 0)
            bound = node.server.bind_to_any_port(host);
        else if (!node.server.bind_to_port(host, port))
            bound = -1;
        if (bound <= 0)
            throw std::runtime_error(
                u"cannot listen on %1 port %2 for the %3 node"_s.arg(QString::fromStdString(host))
                    .arg(port)
                    .arg(name)
                    .toStdString());
        // Keeps the port really bound, not the one asked for; with port 0 callers learn the number
        // only through this list.
        m_listening.append({name, hostPort(control ? controlHost : m_bind, bound)});
    }

    NodeAddresses addresses;
    // The control address matches no branch, so it is not passed to the page handlers.
    for (const auto& [name, address] : m_listening) {
        if (name == "directory"_L1)
            addresses.directory = address;
        else if (name == "fallback"_L1)
            addresses.fallback = address;
        else if (name == "service"_L1)
            addresses.service = address;
        else if (name == "selfservice"_L1)
            addresses.selfService = address;
    }
    // Must exist before the first thread starts, as answerNormally uses m_pages without a lock or
    // a null check.
    m_pages = std::make_unique<PageHandlers>(m_state, m_settings, addresses);

    for (Node& node : m_nodes) {
        if (node.name == "control"_L1) {
            setupControl(node.server);
        } else {
            // The handler carries a copy of the node's name, which is how the shared serveNode
            // knows which node was asked. The pattern takes every path, so unknown pages end in
            // the 404 of answerNormally.
            const auto handler = [this, name = node.name](const httplib::Request& req,
                                                          httplib::Response& res) {
                serveNode(name, req, res);
            };
            node.server.Get(".*", handler);
            node.server.Post(".*", handler);
        }
        // listen_after_bind() blocks until the server is stopped, hence a thread for each node.
        node.thread = std::thread([&server = node.server] { server.listen_after_bind(); });
    }
    // httplib ignores stop() until a server runs; a stop right after start must not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The ten seconds are shared by all the servers, not granted to each one.
    for (Node& node : m_nodes) {
        while (!node.server.is_running()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the HTTP servers did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// The flag and the wake-up come first: a handler asleep in an override delay would otherwise hold
// up the join until its delay ran out. The threads are joined before clear(), because each one
// uses the server inside its node. A second call finds an empty list and has nothing left to join.
void SimServer::stop()
{
    {
        // Setting the flag under the mutex keeps a waiter from testing it, missing the
        // notification and sleeping on.
        const std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    for (Node& node : m_nodes) {
        node.server.stop();
        if (node.thread.joinable())
            node.thread.join();
    }
    m_nodes.clear();
}

// wait_for with a predicate returns the last value of m_stopping, so the result is negated: true
// after the full time, false once stop() has set the flag. The predicate also covers spurious
// wake-ups and a flag that was set before the wait began.
bool SimServer::waitFor(int ms)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return m_stopping; });
}

// Turns the httplib request into a PageRequest, takes a matching override and records both before
// it answers, so a request whose answer is delayed, cut or dropped still appears in the journal.
void SimServer::serveNode(const QString& node, const httplib::Request& req, httplib::Response& res)
{
    // The target still holds the escapes as sent, so parseUrlEncoded can read the query in the
    // code page and keep the field order. For "/a.php?x=1" mark is 6 and the query is "x=1".
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype mark = target.indexOf('?');
    const QString contentType = fromWire(req.get_header_value("Content-Type"));

    PageRequest request;
    request.node = node;
    request.method = fromWire(req.method);
    request.path = m_codePage.decode(QByteArray::fromStdString(req.path));
    if (mark >= 0)
        request.query = parseUrlEncoded(QByteArrayView(target).sliced(mark + 1), m_codePage);
    // A POST without a Content-Type is read as a form too. With another type the form stays empty
    // and the body shows in the journal only through bodySize.
    if (req.method == "POST" &&
        (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"_L1)))
        request.form = parseUrlEncoded(QByteArray::fromStdString(req.body), m_codePage);
    request.remoteAddress = fromWire(req.remote_addr);

    const PageId pageId = identifyPage(request.path);
    // Taken once and used twice, for the journal and for the answer, so both speak of the same
    // override.
    const std::optional<Override> ov = m_overrides.take(pageId, request.path, node);

    JournalEntry entry;
    entry.node = node;
    entry.method = request.method;
    entry.target = m_codePage.decode(target);
    entry.path = request.path;
    entry.page = pageId.key;
    entry.query = request.query;
    entry.form = request.form;
    entry.userAgent = fromWire(req.get_header_value("User-Agent"));
    entry.contentType = contentType;
    entry.remoteAddress = request.remoteAddress;
    entry.bodySize = qint64(req.body.size());
    if (ov)
        entry.override = kindName(ov->kind);
    m_journal.record(std::move(entry));

    if (ov)
        applyOverride(*ov, request, req, res);
    else
        answerNormally(request, res);
}

// An empty optional becomes a plain 404. The Delay, Recoded and Cut overrides also build on this
// method, so a change here alters their answers too.
void SimServer::answerNormally(const PageRequest& request, httplib::Response& res)
{
    const std::optional<PageAnswer> answer = m_pages->answer(request);
    if (!answer) {
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        return;
    }
    res.status = answer->status;
    res.set_content(answer->body.toStdString(), answer->contentType.toStdString());
}

// delayMs applies to every kind: a Status override with 500 waits half a second and then sends its
// status. The Delay kind adds nothing beyond that wait and gives the normal answer.
void SimServer::applyOverride(const Override& ov, const PageRequest& request,
                              const httplib::Request& req, httplib::Response& res)
{
    // A wait cut short means the server is stopping. The connection is dropped without an answer,
    // and the handler returns so that stop() can join the thread.
    if (ov.delayMs > 0 && !waitFor(ov.delayMs)) {
        dropConnection(req.local_port, req.remote_port);
        return;
    }
    const std::string contentType =
        "text/html; charset=" + m_codePage.name().toLower().toStdString();
    switch (ov.kind) {
    // Both kinds send ov.status with ov.body, encoded in the code page that contentType announces.
    case OverrideKind::Body:
    case OverrideKind::Status:
        res.status = ov.status;
        res.set_content(m_codePage.encode(ov.body).toStdString(), contentType);
        return;
    case OverrideKind::Delay:
        answerNormally(request, res);
        return;
    case OverrideKind::Drop:
        dropConnection(req.local_port, req.remote_port);
        return;
    case OverrideKind::Empty:
        res.status = 200;
        res.set_content(std::string(), contentType);
        return;
    case OverrideKind::Oversize:
        res.status = 200;
        res.set_content(std::string(std::size_t(ov.size), 'x'), contentType);
        return;
    case OverrideKind::Invalid:
        res.status = 200;
        res.set_content(m_invalidBytes.toStdString(), contentType);
        return;
    case OverrideKind::Random:
        res.status = 200;
        res.set_content(randomBytes(ov.size).toStdString(), contentType);
        return;
    // Sends the normal text as UTF-8 instead of the code page. The old Content-Type has to be
    // erased because set_header adds a header and does not replace one; both would be sent
    // otherwise.
    case OverrideKind::Recoded:
        answerNormally(request, res);
        res.body = m_codePage.decode(QByteArray::fromStdString(res.body)).toUtf8().toStdString();
        res.headers.erase("Content-Type");
        res.set_header("Content-Type", "text/html; charset=utf-8");
        return;
    case OverrideKind::Cut:
        answerNormally(request, res);
        cutMidBody(res);
        return;
    }
}

// Announces the whole answer (at least two bytes) but sends only its first
// half: the provider's failure makes the server close the connection there.
void SimServer::cutMidBody(httplib::Response& res)
{
    std::string body = std::move(res.body);
    // Padding keeps sent at 1 or more and below the full size: a 5-byte body gives 5 / 2 = 2, and
    // an empty or one-byte body grows to 2 and gives 1.
    if (body.size() < 2)
        body.resize(2, 'x');
    const std::size_t sent = body.size() / 2;
    const std::string type = res.get_header_value("Content-Type");
    // set_content_provider adds a Content-Type from its argument, so the one already there must go
    // first.
    res.headers.erase("Content-Type");
    res.body.clear();
    // the announced length is what makes the early end a cut, not the body's end
    res.set_header("Content-Length", std::to_string(body.size()));
    res.set_content_provider(
        body.size(), type,
        [body = std::move(body), sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < sent)
                sink.write(body.data() + offset, sent - offset);
            return offset < sent;
        });
}

// These handlers run beside the node requests and share m_overrides, m_journal and m_state with
// them.
void SimServer::setupControl(httplib::Server& server)
{
    // Runs ahead of routing, so the routes below need no check of their own. The second comparison
    // is for a dual-stack socket, which shows an IPv4 peer in mapped form.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (isLoopbackAddress(fromWire(req.remote_addr)) || req.remote_addr == "::ffff:127.0.0.1")
            return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, 403, u"the control endpoint answers loopback only"_s);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(SimOptions::helpText().toStdString(), "text/plain; charset=utf-8");
    });
    server.Get("/journal", [this](const httplib::Request& req, httplib::Response& res) {
        // A missing or non-numeric "after" becomes 0, since toLongLong returns 0 on failure.
        const qint64 after = QByteArray::fromStdString(req.get_param_value("after")).toLongLong();
        sendJson(res, QJsonDocument(m_journal.toJson(after)));
    });
    server.Delete("/journal", [this](const httplib::Request&, httplib::Response& res) {
        m_journal.clear();
        sendJson(res, QJsonObject{{u"cleared"_s, true}});
    });
    server.Post("/override", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            // An OverrideError from reading the request or building the override ends in a 400
            // with its reason. The id returned on success is what DELETE /override expects.
            const int id = m_overrides.add(Override::fromJson(overrideRequest(req)));
            sendJson(res, QJsonObject{{u"id"_s, id}});
        } catch (const OverrideError& e) {
            sendError(res, 400, QString::fromStdString(e.what()));
        }
    });
    server.Get("/overrides", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, QJsonDocument(m_overrides.toJson()));
    });
    server.Delete("/override", [this](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const int id = QByteArray::fromStdString(req.get_param_value("id")).toInt(&ok);
        // A missing or non-numeric id gets the same 404 as an unknown one.
        if (!ok || !m_overrides.remove(id))
            return sendError(res, 404, u"no override with that id"_s);
        sendJson(res, QJsonObject{{u"removed"_s, id}});
    });
    server.Delete("/overrides", [this](const httplib::Request&, httplib::Response& res) {
        m_overrides.clear();
        sendJson(res, QJsonObject{{u"cleared"_s, true}});
    });
    // Three steps without a common lock: a node request served meanwhile may fall between them, so
    // a clean start needs idle clients.
    server.Post("/reset", [this](const httplib::Request&, httplib::Response& res) {
        m_overrides.clear();
        m_state.reset();
        m_journal.clear();
        sendJson(res, QJsonObject{{u"reset"_s, true}});
    });
}

} // namespace pxn::sim
