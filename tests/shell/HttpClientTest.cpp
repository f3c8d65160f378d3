/*
 * Drives HttpClient and its address, encoding and fallback helpers, mostly over real loopback
 * connections. Tests with a LoopbackHttpServer register their handlers, start it, send requests,
 * and then compare both the reply and the server's log of what arrived. Silent listeners and
 * slowly written answers exercise the time limits, which are shortened to keep the run brief. Code
 * page, language page and address joining are checked without any connection.
 */
#include "shell/HttpClient.h"

#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "support/SilentTcpListener.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <ostream>
#include <thread>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

using test::LoopbackHttpServer;
using test::SilentTcpListener;
using Clock = std::chrono::steady_clock;

// Passed with individual requests as the read time-out, while the connect bound below is fixed in
// the client's options. A silent peer may thus cost 300 + 500 ms, plus 1700 ms of slack, before a
// test fails.
constexpr int kShortTimeoutMs = 300;
constexpr int kShortConnectBoundMs = 500;
// Scheduling slack on a loaded machine; a client without bounds would block
// for minutes, far beyond this.
constexpr int kSlackMs = 1700;

// Shortens just the connect bound, so the remaining options keep their defaults.
HttpClient::Options shortOptions()
{
    HttpClient::Options options;
    options.connectBoundMs = kShortConnectBoundMs;
    return options;
}

// The body goes out byte for byte, so it may hold code page bytes that are not valid UTF-8. The
// content type names no charset, which leaves the client without a hint about the encoding.
void answer(httplib::Response& res, const std::string& bytes, int status = 200)
{
    res.status = status;
    res.set_content(bytes, "text/html");
}

// A missing header and an empty one both give an empty string. Tests that need a header to be
// absent therefore use headers.count instead.
std::string header(const LoopbackHttpServer::Received& r, const std::string& name)
{
    const auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
}

// Each test gets a new server and client, so the log of received requests starts empty and can be
// counted exactly.
class HttpClientTest : public ::testing::Test
{
protected:
    LoopbackHttpServer m_server;
    HttpClient m_http{shortOptions()};
};

TEST_F(HttpClientTest, PostSendsFieldsInOrderPercentEncodedInTheCodePage)
{
    m_server.onPost("/login.php", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.start();

    // The names are deliberately out of alphabetical order, so sorting them would change the body.
    // A space turns into a plus sign and a real plus sign into %2B, in names as well as values. A
    // null value still sends its name and the equals sign.
    const FormFields fields = {
        {u"user"_s, u"张三"_s},  {u"pass"_s, u"a&b=c+d e"_s}, {u"z name"_s, u"~-._AZaz09"_s},
        {u"empty"_s, QString()}, {u"chars"_s, u"/?#%中文"_s}, {u"a"_s, u"1"_s},
    };
    const HttpReply reply = m_http.postForm(m_server.url(u"/login.php"_s), fields);

    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, u"ok"_s);
    const auto received = m_server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "user=%D5%C5%C8%FD"
                                "&pass=a%26b%3Dc%2Bd+e"
                                "&z+name=~-._AZaz09"
                                "&empty="
                                "&chars=%2F%3F%23%25%D6%D0%CE%C4"
                                "&a=1");
    EXPECT_EQ(header(received[0], "Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, PostWithoutFieldsSendsAnEmptyBody)
{
    m_server.onPost("/p", [](const auto&, auto& res) { answer(res, "done"); });
    m_server.start();

    const HttpReply reply = m_http.postForm(m_server.url(u"/p"_s), {});

    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    ASSERT_EQ(m_server.received().size(), 1u);
    EXPECT_EQ(m_server.received()[0].body, "");
}

// With an Expect header the client would hold the body back until an interim answer came. The
// 3000-character value makes the form long, and the test requires the header to be absent and the
// body complete.
TEST_F(HttpClientTest, LongFormIsSentWithoutWaitingForContinue)
{
    m_server.onPost("/p", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.start();

    const QString value(3000, u'x');
    const HttpReply reply = m_http.postForm(m_server.url(u"/p"_s), {{u"v"_s, value}});

    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    const auto received = m_server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, "v=" + value.toStdString());
    EXPECT_FALSE(received[0].headers.count("Expect"));
}

struct AnswerCase
{
    const char* label;
    std::string bytes;
    QString text;
};

// The same bytes are served to GET and POST, since both must decode alike. A byte that starts no
// valid character becomes one U+FFFD without swallowing its neighbours, so FF x y FF gives four
// characters.
TEST_F(HttpClientTest, AnswersAreDecodedFromTheCodePageExactly)
{
    const AnswerCase cases[] = {
        {"chinese", "\xD6\xD0\xCE\xC4|\xB2\xE2\xCA\xD4", u"中文|测试"_s},
        {"invalid bytes", "\xFFxy\xFF", u"\uFFFDxy\uFFFD"_s},
        {"trailing blanks kept", "error \r\n", u"error \r\n"_s},
        {"empty", "", QString()},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "/a" + std::to_string(i);
        const std::string bytes = cases[i].bytes;
        auto handler = [bytes](const auto&, auto& res) {
            answer(res, bytes);
        };
        m_server.onGet(path, handler);
        m_server.onPost(path, handler);
    }
    m_server.start();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        const QString url = m_server.url(u"/a%1"_s.arg(i));
        // fetchText returns text alone, so an empty answer looks the same as a failed request. The
        // ok flag of the POST below is what tells them apart for the empty row.
        EXPECT_EQ(m_http.fetchText(url), cases[i].text);
        const HttpReply posted = m_http.postForm(url, {{u"k"_s, u"v"_s}});
        EXPECT_TRUE(posted.ok);
        EXPECT_EQ(posted.body, cases[i].text);
    }
}

// The three ways of sending a request share one signature here, and their replies are dropped
// because the test reads the header from the server's log.
struct AgentCase
{
    const char* label;
    std::function<void(const HttpClient&, const QString&)> call;
    std::string userAgent;
};

TEST_F(HttpClientTest, EachKindOfRequestSendsItsOwnUserAgent)
{
    m_server.onGet("/ua", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.onPost("/ua", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.start();

    const AgentCase cases[] = {
        {"form post",
         [](const HttpClient& h, const QString& u) {
             h.postForm(u, {{u"a"_s, u"b"_s}});
         },
         "Mozilla/3.0 (compatible; Indy Library)"},
        {"get", [](const HttpClient& h, const QString& u) { h.get(u); }, "iisuser_class"},
        {"fetchText", [](const HttpClient& h, const QString& u) { h.fetchText(u); },
         "iisuser_class"},
    };
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The log grows from row to row, so the count taken before the call shows that exactly one
        // request was added and that the last entry belongs to this row.
        const size_t before = m_server.received().size();
        c.call(m_http, m_server.url(u"/ua"_s));
        const auto received = m_server.received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(header(received.back(), "User-Agent"), c.userAgent);
    }
}

TEST_F(HttpClientTest, CookiesFromAnswersAreNeverSentBack)
{
    auto setCookie = [](const auto&, auto& res) {
        res.set_header("Set-Cookie", "sid=secret; Path=/");
        answer(res, "ok");
    };
    m_server.onPost("/login", setCookie);
    m_server.onGet("/login", setCookie);
    m_server.onGet("/bounce", [this](const auto&, auto& res) {
        res.set_header("Set-Cookie", "sid=bounce; Path=/");
        res.set_redirect(m_server.urlUtf8("/next"));
    });
    m_server.onPost("/next", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.onGet("/next", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.start();

    EXPECT_TRUE(m_http.postForm(m_server.url(u"/login"_s), {{u"u"_s, u"x"_s}}).ok);
    EXPECT_TRUE(m_http.get(m_server.url(u"/login"_s)).ok);
    EXPECT_TRUE(m_http.postForm(m_server.url(u"/next"_s), {{u"u"_s, u"x"_s}}).ok);
    EXPECT_TRUE(m_http.get(m_server.url(u"/next"_s)).ok);
    // Within one transfer too: the redirected request carries no cookie.
    EXPECT_TRUE(m_http.get(m_server.url(u"/bounce"_s)).ok);

    const auto received = m_server.received();
    // Five calls make six requests, because following /bounce adds a GET of /next. That extra
    // request comes right after an answer that set a cookie.
    ASSERT_EQ(received.size(), 6u);
    for (const auto& r : received) {
        SCOPED_TRACE(r.method + " " + r.target);
        EXPECT_FALSE(r.headers.count("Cookie"));
    }
}

TEST_F(HttpClientTest, EveryRequestUsesItsOwnConnection)
{
    m_server.onGet("/c", [](const auto&, auto& res) { answer(res, "ok"); });
    m_server.start();

    ASSERT_TRUE(m_http.get(m_server.url(u"/c"_s)).ok);
    ASSERT_TRUE(m_http.get(m_server.url(u"/c"_s)).ok);

    const auto received = m_server.received();
    ASSERT_EQ(received.size(), 2u);
    // Two connections open at the same time or reused would show up in the port: a kept-alive
    // connection would repeat the client's port number.
    EXPECT_NE(received[0].remotePort, received[1].remotePort);
}

TEST_F(HttpClientTest, ErrorStatusIsAFailureWithoutBody)
{
    // The 302 answer carries no Location header, so even a GET has nowhere to go and it counts as
    // a failure like the others. The page text sent with the status is dropped, while the status
    // itself is kept in the reply.
    const int statuses[] = {302, 403, 404, 500, 503};
    for (const int status : statuses) {
        const std::string path = "/s" + std::to_string(status);
        auto handler = [status](const auto&, auto& res) {
            answer(res, "error page", status);
        };
        m_server.onGet(path, handler);
        m_server.onPost(path, handler);
    }
    m_server.start();

    for (const int status : statuses) {
        SCOPED_TRACE(status);
        const QString url = m_server.url(u"/s%1"_s.arg(status));
        const HttpReply posted = m_http.postForm(url, {{u"a"_s, u"b"_s}});
        EXPECT_FALSE(posted.ok);
        EXPECT_EQ(posted.status, status);
        EXPECT_TRUE(posted.body.isEmpty());
        EXPECT_FALSE(posted.error.isEmpty());

        const HttpReply got = m_http.get(url);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(got.body.isEmpty());
        EXPECT_TRUE(m_http.fetchText(url).isEmpty());
    }
}

TEST_F(HttpClientTest, GetFollowsRedirectsButPostDoesNot)
{
    m_server.onGet("/old",
                   [this](const auto&, auto& res) { res.set_redirect(m_server.urlUtf8("/new")); });
    m_server.onPost("/old",
                    [this](const auto&, auto& res) { res.set_redirect(m_server.urlUtf8("/new")); });
    m_server.onGet("/new", [](const auto&, auto& res) { answer(res, "moved here"); });
    m_server.onPost("/new", [](const auto&, auto& res) { answer(res, "moved here"); });
    m_server.start();

    const HttpReply got = m_http.get(m_server.url(u"/old"_s));
    EXPECT_TRUE(got.ok) << got.error.toStdString();
    EXPECT_EQ(got.body, u"moved here"_s);
    EXPECT_EQ(m_server.received("/new").size(), 1u);

    const HttpReply posted = m_http.postForm(m_server.url(u"/old"_s), {{u"a"_s, u"b"_s}});
    EXPECT_FALSE(posted.ok);
    EXPECT_EQ(posted.status, 302);
    EXPECT_TRUE(posted.body.isEmpty());
    // Still the single request made by the GET above, so the form was not sent on to the redirect
    // target.
    EXPECT_EQ(m_server.received("/new").size(), 1u);
}

TEST_F(HttpClientTest, RedirectsAreBoundedAndStayOnHttp)
{
    m_server.onGet("/loop",
                   [this](const auto&, auto& res) { res.set_redirect(m_server.urlUtf8("/loop")); });
    // The target leaves HTTP for the file scheme. The request must fail with an empty body,
    // whether or not such a file exists on the machine.
    m_server.onGet("/file",
                   [](const auto&, auto& res) { res.set_redirect("file:///etc/hostname"); });
    m_server.start();

    const HttpReply loop = m_http.get(m_server.url(u"/loop"_s));
    EXPECT_FALSE(loop.ok);
    // The first request plus at most 20 followed redirects.
    EXPECT_LE(m_server.received("/loop").size(), 21u);

    const HttpReply file = m_http.get(m_server.url(u"/file"_s));
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.body.isEmpty());
}

struct SizeCase
{
    const char* label;
    size_t bytes;
    // A chunked answer does not announce its length, so the cap can be noticed only while the body
    // arrives. The other form states its length in the headers.
    bool chunked;
    bool ok;
};

TEST(HttpClientSizeTest, AnswersOverTheCapCountAsNone)
{
    // The cap is inclusive: 1024 bytes are accepted and 1025 are refused. A refused answer leaves
    // an empty body, not the first 1024 bytes.
    constexpr qsizetype kCap = 1024;
    const SizeCase cases[] = {
        {"at the cap", kCap, false, true},
        {"at the cap, chunked", kCap, true, true},
        {"one byte over", kCap + 1, false, false},
        {"one byte over, chunked", kCap + 1, true, false},
    };
    LoopbackHttpServer server;
    for (const SizeCase& c : cases) {
        // Size and kind together make the path unique, giving /1024, /1024c, /1025 and /1025c. The
        // request loop below has to build the same names.
        const std::string path = "/" + std::to_string(c.bytes) + (c.chunked ? "c" : "");
        const std::string body(c.bytes, 'x');
        server.onGet(path, [body, chunked = c.chunked](const auto&, auto& res) {
            if (!chunked) {
                answer(res, body);
                return;
            }
            res.set_chunked_content_provider("text/plain", [body](size_t, httplib::DataSink& sink) {
                // Written in pieces of 100 bytes, so that 1024 bytes arrive as ten full pieces and
                // a last one of 24.
                for (size_t at = 0; at < body.size(); at += 100)
                    sink.write(body.data() + at, std::min<size_t>(100, body.size() - at));
                sink.done();
                return true;
            });
        });
    }
    server.start();

    HttpClient::Options options;
    options.maxBodyBytes = kCap;
    const HttpClient http(options);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = u"/%1"_s.arg(c.bytes) + (c.chunked ? u"c"_s : QString());
        const HttpReply reply = http.get(server.url(path));
        EXPECT_EQ(reply.ok, c.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.body.size(), c.ok ? static_cast<qsizetype>(c.bytes) : 0);
    }
}

TEST(HttpClientSizeTest, EndlessAnswerIsCutOffEarly)
{
    constexpr size_t kChunk = 64 * 1024;
    constexpr size_t kMaxChunks = 1024; // 64 MiB at most
    // Written on a server thread and read by the test, hence atomic. It is declared before the
    // server so that it outlives the handler that refers to it.
    std::atomic<size_t> sentChunks{0};
    LoopbackHttpServer server;
    server.onGet("/endless", [&sentChunks](const auto&, auto& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&sentChunks](size_t, httplib::DataSink& sink) {
                                             // Gives the answer an end after all, so a client that
                                             // ignores the cap fails the test instead of reading
                                             // forever.
                                             if (sentChunks >= kMaxChunks) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::string chunk(kChunk, 'x');
                                             // A failed write is how the server learns that the
                                             // client closed the connection, and returning false
                                             // stops the answer.
                                             if (!sink.write(chunk.data(), chunk.size()))
                                                 return false; // the client hung up
                                             ++sentChunks;
                                             return true;
                                         });
    });
    server.start();

    HttpClient::Options options;
    // The cap equals 16 chunks of 64 KiB. The check below allows up to 511 counted chunks, which
    // leaves ample room for data buffered on the way.
    options.maxBodyBytes = 1024 * 1024;
    const HttpReply reply = HttpClient(options).get(server.url(u"/endless"_s));

    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.isEmpty());
    // Whatever the socket buffers took in before the client hung up, it is far
    // less than reading the answer to the end.
    EXPECT_LT(sentChunks.load(), kMaxChunks / 2);
}

// Combines the two kinds of silence with the two kinds of request, as connecting and reading are
// limited separately.
struct SilentCase
{
    const char* label;
    SilentTcpListener::Mode mode;
    bool post;
};

TEST(HttpClientTimeoutTest, SilentPeerCannotBlockBeyondTheBound)
{
    const SilentCase cases[] = {
        {"accepts, never answers: post", SilentTcpListener::Mode::AcceptsButNeverAnswers, true},
        {"accepts, never answers: get", SilentTcpListener::Mode::AcceptsButNeverAnswers, false},
        {"never accepts: post", SilentTcpListener::Mode::NeverAccepts, true},
        {"never accepts: get", SilentTcpListener::Mode::NeverAccepts, false},
    };
    const HttpClient http(shortOptions());
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.label);
        const SilentTcpListener peer(c.mode);
        // Confirms first that the listener behaves as the row says. If connecting succeeded in the
        // wrong mode, the timings below would measure the wrong limit.
        ASSERT_EQ(SilentTcpListener::connectCompletes(peer.port(), 200),
                  c.mode == SilentTcpListener::Mode::AcceptsButNeverAnswers);
        const QString url = serviceUrl(peer.node(), u"/x.php"_s);

        const auto start = Clock::now();
        const HttpReply reply = c.post ? http.postForm(url, {{u"a"_s, u"b"_s}}, kShortTimeoutMs)
                                       : http.get(url, kShortTimeoutMs);
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

        EXPECT_FALSE(reply.ok);
        // Status 0 means that no HTTP answer was received, in contrast to an error status, which
        // is passed on.
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_LT(elapsedMs, kShortTimeoutMs + kShortConnectBoundMs + kSlackMs);
        if (c.mode == SilentTcpListener::Mode::AcceptsButNeverAnswers) {
            // It does wait for the answer as long as it was told to.
            EXPECT_GE(elapsedMs, kShortTimeoutMs);
        }
    }
}

struct PaceCase
{
    const char* label;
    bool post;
    int pieces;     // sent one by one, after the headers
    int gapMs;      // silence before each piece
    int pauseAfter; // after this many pieces the server falls silent; -1: never
    bool ok;
};

// Shows that the read time-out starts again with each piece of data. A slow but steady answer may
// outlast it many times over, while one long silence ends the request.
TEST(HttpClientTimeoutTest, ReadTimeOutCountsSilenceNotTheWholeAnswer)
{
    constexpr int kReadTimeoutMs = 600;
    constexpr int kPauseMs = 4000;
    // The trickling answers last about 2.1 s, far beyond read time-out plus
    // connect bound, yet no gap comes near the read time-out.
    const PaceCase cases[] = {
        {"trickle: get", false, 14, 150, -1, true},
        {"trickle: post", true, 14, 150, -1, true},
        {"falls silent: get", false, 14, 150, 2, false},
        {"falls silent: post", true, 14, 150, 2, false},
    };
    // Declared before the server because its handlers keep a reference to this flag.
    std::atomic<bool> finished{false}; // ends a server's pause early at the end
    LoopbackHttpServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PaceCase c = cases[i];
        auto handler = [c, &finished](const auto&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [c, &finished, sent = 0](size_t, httplib::DataSink& sink) mutable {
                    // The count lives in the provider, which is created anew for each request, so
                    // every answer starts at zero pieces.
                    if (sent == c.pieces) {
                        sink.done();
                        return true;
                    }
                    // With pauseAfter at 2, two pieces go out at the normal pace and the long
                    // silence comes before the third. The value -1 never equals the count, so
                    // those rows have no pause.
                    const int silenceMs = sent == c.pauseAfter ? kPauseMs : c.gapMs;
                    // The silence is slept in steps of 10 ms so that the handler soon notices the
                    // flag. One long sleep could hold up the server's shutdown for seconds.
                    for (int waited = 0; waited < silenceMs && !finished; waited += 10)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    ++sent;
                    return sink.write("abc", 3);
                });
        };
        const std::string path = "/pace" + std::to_string(i);
        c.post ? server.onPost(path, handler) : server.onGet(path, handler);
    }
    server.start();

    const HttpClient http(shortOptions());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PaceCase& c = cases[i];
        SCOPED_TRACE(c.label);
        const QString url = server.url(u"/pace%1"_s.arg(i));
        const auto start = Clock::now();
        const HttpReply reply = c.post ? http.postForm(url, {{u"a"_s, u"b"_s}}, kReadTimeoutMs)
                                       : http.get(url, kReadTimeoutMs);
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

        EXPECT_EQ(reply.ok, c.ok) << reply.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(reply.body, QString(u"abc"_s).repeated(c.pieces));
            // The answer takes at least 14 × 150 = 2100 ms, against 600 + 500 = 1100 ms. A limit
            // on the whole transfer would have cut it off.
            EXPECT_GT(elapsedMs, kReadTimeoutMs + kShortConnectBoundMs);
        } else {
            EXPECT_TRUE(reply.body.isEmpty());
            // ends one read time-out into the silence, long before it is over
            EXPECT_GE(elapsedMs, c.pauseAfter * c.gapMs + kReadTimeoutMs);
            // The lower limit is 2 × 150 + 600 = 900 ms. Staying under 4000 ms shows that the
            // client gave up before the server spoke again.
            EXPECT_LT(elapsedMs, kPauseMs);
        }
    }
    // Releases a handler that is still in its long pause for a client that has already left,
    // before the server is destroyed.
    finished = true;
}

TEST(HttpClientTimeoutTest, ConnectingHasItsOwnBound)
{
    // A long read time-out does not stretch the wait for a connection.
    constexpr int kLongReadTimeoutMs = 20000;
    const SilentTcpListener peer(SilentTcpListener::Mode::NeverAccepts);
    ASSERT_FALSE(SilentTcpListener::connectCompletes(peer.port(), 200));
    const HttpClient http(shortOptions());
    const QString url = serviceUrl(peer.node(), u"/x.php"_s);
    for (const bool post : {true, false}) {
        SCOPED_TRACE(post ? "post" : "get");
        const auto start = Clock::now();
        const HttpReply reply =
            post ? http.postForm(url, {{u"a"_s, u"b"_s}}, kLongReadTimeoutMs) : http.get(url, kLongReadTimeoutMs);
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_FALSE(reply.ok);
        // A refused connection would fail at once, so the lower limit shows that the client really
        // waited. The upper limit of 2200 ms lies far below the 20 s read time-out.
        EXPECT_GE(elapsedMs, kShortConnectBoundMs);
        EXPECT_LT(elapsedMs, kShortConnectBoundMs + kSlackMs);
    }
}

struct LanguageCase
{
    int languageId;
    QString page;
};

// The code page name is checked when the client is constructed, so a wrong setting surfaces there
// and not at the first request. An empty name is refused too and does not select a default.
TEST(HttpClientCodePageTest, UnknownCodePageIsRejected)
{
    for (const QByteArray& name : {"NO-SUCH-CODEPAGE"_ba, QByteArray()}) {
        SCOPED_TRACE(name.toStdString());
        HttpClient::Options options;
        options.codePage = name;
        EXPECT_THROW(HttpClient{options}, std::invalid_argument);
    }
}

// Just 2 and 3 add a suffix before the extension. The values tested outside the known languages,
// 0, 4 and -1, give the same page as 1 and no error.
TEST(LanguagePageTest, LanguagePicksTheVariant)
{
    const QString base = u"/sysadmin/useradmin/usercheckpxn67"_s;
    const LanguageCase cases[] = {
        {1, base + u".php"_s}, {2, base + u"_en.php"_s}, {3, base + u"_tw.php"_s},
        {0, base + u".php"_s}, {4, base + u".php"_s},    {-1, base + u".php"_s},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.languageId);
        EXPECT_EQ(languagePage(base, c.languageId), c.page);
    }
}

// Nothing is escaped or added apart from the scheme, so query values must be encoded before they
// go into the path.
TEST(ServiceUrlTest, NodeAndPathAreJoinedUnchanged)
{
    EXPECT_EQ(serviceUrl(u"10.0.0.1:8080"_s, u"/a.php?x=1&y=2"_s),
              u"http://10.0.0.1:8080/a.php?x=1&y=2"_s);
    EXPECT_EQ(serviceUrl(u"example.net"_s, u"/a.php"_s), u"http://example.net/a.php"_s);
}

struct QueryCase
{
    QString value;
    QString encoded;
};

// Unlike in form bodies, a space becomes %20 here. A character the code page lacks is first
// replaced by a question mark and then escaped, so the Korean syllable yields %3F and no error is
// reported.
TEST(PercentEncodeQueryTest, EncodesEverythingButUnreservedInTheCodePage)
{
    const QueryCase cases[] = {
        {u"a&b=c d"_s, u"a%26b%3Dc%20d"_s},
        {u"中文"_s, u"%D6%D0%CE%C4"_s},
        {u"AZaz09-._~"_s, u"AZaz09-._~"_s},
        {u"+/?#%"_s, u"%2B%2F%3F%23%25"_s},
        {u"한"_s, u"%3F"_s},
        {QString(), QString()},
    };
    const CodePage gbk;
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(percentEncodeQuery(c.value, gbk), c.encoded);
    }
}

TEST_F(HttpClientTest, EncodedQueryValueArrivesAsOneParameter)
{
    // The handler stores its findings on a server thread while the test reads them on its own, so
    // both sides take this lock.
    std::mutex mutex;
    std::string seenName;
    std::string seenEvil;
    size_t paramCount = 0;
    m_server.onGet("/q", [&](const httplib::Request& req, auto& res) {
        const std::lock_guard lock(mutex);
        seenName = req.get_param_value("name");
        seenEvil = req.get_param_value("b");
        paramCount = req.params.size();
        answer(res, "ok");
    });
    m_server.start();

    const CodePage gbk;
    const QString url = m_server.url(u"/q?name="_s) + percentEncodeQuery(u"a&b=c d中"_s, gbk);
    ASSERT_TRUE(m_http.get(url).ok);

    const std::lock_guard lock(mutex);
    // The server undoes the escapes but not the code page, so the last character arrives as its
    // two GBK bytes. The ampersand and equals sign stay inside the value, which leaves one
    // parameter and no field named b.
    EXPECT_EQ(seenName, "a&b=c d\xD6\xD0");
    EXPECT_EQ(seenEvil, "");
    EXPECT_EQ(paramCount, 1u);
}

// Failing means an answer with status 500, and Closed means a port where nothing listens. Both
// must lead to the fallback.
enum class Peer
{
    Alive,
    Closed,
    Failing
};

struct FallbackCase
{
    const char* label;
    Peer primary;
    Peer fallback;
    bool ok;
    // Tells whether the caller's node variable should name the fallback afterwards. That happens
    // just when the fallback delivered the successful answer.
    bool nodeMovesToFallback;
    // Zero when both are refused, although the fallback is tried, because that attempt goes to a
    // closed port and not to the server that keeps the log.
    size_t fallbackRequests;
};

TEST(PostWithFallbackTest, FallbackIsTriedOnceAndAdoptedOnSuccess)
{
    const FallbackCase cases[] = {
        {"primary alive", Peer::Alive, Peer::Alive, true, false, 0},
        {"primary refused, fallback alive", Peer::Closed, Peer::Alive, true, true, 1},
        {"primary error status, fallback alive", Peer::Failing, Peer::Alive, true, true, 1},
        {"both refused", Peer::Closed, Peer::Closed, false, false, 0},
        {"primary refused, fallback error status", Peer::Closed, Peer::Failing, false, false, 1},
    };
    const HttpClient http(shortOptions());
    const QString page = languagePage(u"/sysadmin/login"_s, 2);
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackHttpServer primary;
        LoopbackHttpServer fallback;
        auto serve = [](LoopbackHttpServer& server, Peer peer, const std::string& text) {
            server.onPost("/sysadmin/login_en.php", [peer, text](const auto&, auto& res) {
                answer(res, text, peer == Peer::Failing ? 500 : 200);
            });
            server.start();
            // The server is started even for a closed peer, but the returned node points
            // elsewhere. Its log can then be read in every row and stays empty in that case.
            return peer == Peer::Closed ? u"127.0.0.1:%1"_s.arg(SilentTcpListener::closedPort())
                                        : server.node();
        };
        const QString primaryNode = serve(primary, c.primary, "from primary");
        const QString fallbackNode = serve(fallback, c.fallback, "from fallback");

        // A copy, because postWithFallback may change the node it is given and the original is
        // needed for the comparison afterwards.
        QString node = primaryNode;
        const FormFields fields = {{u"user"_s, u"u1"_s}, {u"pass"_s, u"p&1"_s}};
        const HttpReply reply = postWithFallback(http, node, fallbackNode, page, fields);

        EXPECT_EQ(reply.ok, c.ok);
        const QString expectedBody =
            !c.ok ? QString() : (c.nodeMovesToFallback ? u"from fallback"_s : u"from primary"_s);
        EXPECT_EQ(reply.body, expectedBody);
        EXPECT_EQ(node, c.nodeMovesToFallback ? fallbackNode : primaryNode);
        const auto atFallback = fallback.received();
        EXPECT_EQ(atFallback.size(), c.fallbackRequests);
        // The fallback must receive the same fields, encoded in the same way, as the primary was
        // sent.
        for (const auto& r : atFallback)
            EXPECT_EQ(r.body, "user=u1&pass=p%261");
    }
}

} // namespace
} // namespace pxn
