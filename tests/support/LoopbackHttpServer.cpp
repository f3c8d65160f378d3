/*
 * Binds the port in the constructor but serves it only from the thread begun in start(), so
 * addresses can be handed out before the server answers. Routed requests pass through recording(),
 * which stores them and then calls the test's handler; the error handler stores the unrouted ones.
 * The server's threads and the test share that list under a mutex, and readers get copies.
 */
#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <stdexcept>

namespace pxn::test {

LoopbackHttpServer::LoopbackHttpServer()
{
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread is not joinable if start() was never called, and then there is nothing to stop.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

void LoopbackHttpServer::onGet(const std::string& pattern, Handler handler)
{
    m_server.Get(pattern, recording(std::move(handler)));
}

void LoopbackHttpServer::onPost(const std::string& pattern, Handler handler)
{
    m_server.Post(pattern, recording(std::move(handler)));
}

void LoopbackHttpServer::start()
{
    // Anything not routed is recorded too, so a test can see a request it did
    // not expect; the client then gets httplib's 404.
    m_server.set_error_handler([this](const httplib::Request& req, httplib::Response&) {
        // The error handler also runs when a routed handler sets an error status. Such a request
        // has its route's matches filled in and was already stored by recording(), so this test
        // keeps it from being listed twice.
        if (req.matches.empty()) {
            const std::lock_guard lock(m_mutex);
            m_received.push_back({req.method, req.target, req.body, req.headers, req.remote_port});
        }
    });
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() is ignored until the server runs, so wait for that before returning.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("loopback server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QString LoopbackHttpServer::node() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://") + node() + path;
}

std::string LoopbackHttpServer::urlUtf8(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<LoopbackHttpServer::Received> LoopbackHttpServer::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<LoopbackHttpServer::Received>
LoopbackHttpServer::received(const std::string& pathPrefix) const
{
    std::vector<Received> matching;
    // Walks the copy received() returns, so moving items out leaves the record intact, and the
    // lock is taken only in there. The prefix is compared with the raw target: "/a" finds "/a?x=1"
    // and also "/ab".
    for (Received& r : received()) {
        if (r.target.starts_with(pathPrefix))
            matching.push_back(std::move(r));
    }
    return matching;
}

LoopbackHttpServer::Handler LoopbackHttpServer::recording(Handler handler)
{
    return [this, handler = std::move(handler)](const httplib::Request& req,
                                                httplib::Response& res) {
        {
            // Released before the handler runs, so a slow handler does not hold up others and one
            // that calls received() does not deadlock.
            const std::lock_guard lock(m_mutex);
            m_received.push_back({req.method, req.target, req.body, req.headers, req.remote_port});
        }
        handler(req, res);
    };
}

} // namespace pxn::test
