#pragma once

#include <QString>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pxn::test {

// An HTTP server on 127.0.0.1 with a port chosen by the kernel. Register the
// handlers, then start(); the destructor stops the server and joins its thread.
// Every request is recorded as it arrived before its handler runs, so a test
// can inspect it once the client call has returned.
class LoopbackHttpServer
{
public:
    struct Received
    {
        std::string method;
        std::string target; // raw request target, query undecoded
        std::string body;   // raw body
        httplib::Headers headers;
        int remotePort = -1;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void onGet(const std::string& pattern, Handler handler);
    void onPost(const std::string& pattern, Handler handler);
    void start();

    int port() const { return m_port; }
    QString node() const;                   // "127.0.0.1:port"
    QString url(const QString& path) const; // "http://127.0.0.1:port" + path
    std::string urlUtf8(const std::string& path) const;

    std::vector<Received> received() const;
    std::vector<Received> received(const std::string& pathPrefix) const;

private:
    Handler recording(Handler handler);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
};

} // namespace pxn::test
