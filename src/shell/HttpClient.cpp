/*
 * Runs one blocking HTTP exchange per call and reports the outcome as a reply. Posts and gets fill
 * a request and hand it to perform, which sets up curl, lets runTransfer drive it and then sorts
 * the result into one error or a decoded body. The curl callbacks and the transfer loop share one
 * Transfer record: the callbacks store bytes and note when something moved, and the loop reads
 * that time to end a silent exchange.
 */
#include "shell/HttpClient.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace pxn {

namespace {

constexpr char kFormUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kTextGetUserAgent[] = "iisuser_class";
constexpr long kMaxRedirects = 10;

void initCurlOnce()
{
    static std::once_flag once;
    // Threads that make their first request together wait here until the single initialisation is
    // done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Works on bytes already in the target code page, so one character may give several escapes. The
// caller picks the form of a space: "+" in form bodies, "%20" in queries.
QByteArray percentEncode(const QByteArray& bytes, const char* space)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xC4 could index kHex with a
        // negative number. As unsigned it gives 12 and 4, hence "%C4".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.append(ch);
        } else if (c == ' ') {
            out.append(space);
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using SteadyClock = std::chrono::steady_clock;

// What one transfer has received so far, and when a byte last moved.
struct Transfer
{
    QByteArray body;
    qsizetype cap = 0;
    bool overflow = false;
    bool connected = false; // the read time-out counts only once connected
    SteadyClock::time_point lastByte = SteadyClock::now();
    curl_off_t sent = 0;

    void touch() { lastByte = SteadyClock::now(); }
};

size_t writeBody(char* ptr, size_t size, size_t count, void* userdata)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    transfer->touch();
    const size_t bytes = size * count;
    // Compares with the room left, so the body never grows past the cap. With a cap of 4194304 and
    // 4194000 bytes held, 304 are left and a chunk of 400 is refused whole.
    if (static_cast<qsizetype>(bytes) > transfer->cap - transfer->body.size()) {
        transfer->overflow = true;
        return 0; // makes curl abort the transfer
    }
    transfer->body.append(ptr, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t headerSeen(char*, size_t size, size_t count, void* userdata)
{
    // Header lines count as activity too, so an answer whose headers trickle in is not taken for
    // silence.
    static_cast<Transfer*>(userdata)->touch();
    // Any other return value would make curl abort the transfer.
    return size * count;
}

// Called once a connection stands, before the request goes out.
int connectionUp(void* userdata, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    transfer->connected = true;
    transfer->touch();
    return CURL_PREREQFUNC_OK;
}

int progressSeen(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    // curl also calls this while nothing moves, so only a grown upload count may touch the clock;
    // touching it on each call would keep the read time-out from ever firing.
    if (ulnow > transfer->sent) { // a slow reader still takes the request in
        transfer->sent = ulnow;
        transfer->touch();
    }
    return 0;
}

struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer until it ends, or until no byte has moved for
// readTimeoutMs once connected. Connecting is bounded by curl's own
// connect time-out.
CURLcode runTransfer(CURL* h, Transfer& transfer, int readTimeoutMs, bool* idleTooLong)
{
    *idleTooLong = false;
    // The multi interface hands control back between steps, which gives the loop its chance to
    // check for silence.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // Moves whatever is ready without blocking. The callbacks run inside this call, so
        // connected and lastByte are current when they are checked below.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            // The transfer's own result comes only through the message queue; the return value of
            // curl_multi_perform speaks for the multi handle alone.
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == h)
                    result = message->data.result;
            break;
        }
        // before the connection stands curl's timers wake the poll in time
        int waitMs = 1000;
        if (transfer.connected) {
            const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    SteadyClock::now() - transfer.lastByte)
                                    .count();
            if (idleMs >= readTimeoutMs) {
                *idleTooLong = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Shortens the wait so that the time-out is noticed when due: with a limit of 2000 ms
            // and 1700 ms idle, the poll lasts at most 300 ms instead of 1000. The check above
            // keeps the difference above zero.
            waitMs = int(qMin<qint64>(waitMs, readTimeoutMs - idleMs));
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // Detached before the multi handle is destroyed; the caller owns h and still reads the HTTP
    // status from it.
    curl_multi_remove_handle(multi.get(), h);
    return result;
}

struct Request
{
    QByteArray url;
    const char* userAgent = nullptr;
    bool followRedirects = false;
    const QByteArray* formBody = nullptr; // null: GET
    int readTimeoutMs = 0;
};

HttpReply perform(const Request& request, const HttpClient::Options& options,
                  const CodePage& codePage)
{
    initCurlOnce();
    HttpReply reply;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        reply.error = QStringLiteral("cannot create a transfer");
        return reply;
    }
    CURL* h = curl.get();
    // Starts empty because curl does not write a text for each failure; the error branch below
    // then falls back to curl's general wording.
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.cap = options.maxBodyBytes;

    // At least 1 ms, because curl reads a connect time-out of 0 as its own much longer default.
    const long connectMs = qMax(1, options.connectBoundMs);
    // At least 1 ms as well, since a limit of 0 would end the transfer at the first check after
    // connecting.
    const int readTimeoutMs = qMax(1, request.readTimeoutMs);

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for time-outs, which would affect the whole process when
    // requests run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The back end is reached directly; a proxy from the environment would
    // change where credentials go.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent);
    // Connecting has its own bound; after that only silence ends the
    // request, so a slow but live answer is read to its end.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Refuses an answer by its announced length before the body is read. An answer that announces
    // none is held to the same cap by writeBody.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &headerSeen);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &connectionUp);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progressSeen);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // curl calls the progress function only when this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (request.followRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (request.formBody) {
        curl_slist* list =
            curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        // No "Expect: 100-continue" round trip before the body.
        if (list)
            list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size has to be set before the body: COPYPOSTFIELDS copies that many bytes at once,
        // and without a size it would stop at the first zero byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.formBody->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.formBody->constData());
    }

    bool idleTooLong = false;
    const CURLcode rc = runTransfer(h, transfer, readTimeoutMs, &idleTooLong);
    long status = 0;
    // Read before the error checks, so a reply that fails after the headers arrived still carries
    // its status.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);

    // The specific causes are tested first. An overflow and a silent connection also leave rc as
    // an error, and the general branch would report them with a less telling text.
    if (transfer.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        reply.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
        return reply;
    }
    if (idleTooLong) {
        reply.error = QStringLiteral("no byte for %1 ms").arg(readTimeoutMs);
        return reply;
    }
    if (rc != CURLE_OK) {
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        return reply;
    }
    // A redirect answer to a post ends here as well, because posts do not follow it.
    if (status < 200 || status > 299) {
        reply.error = QStringLiteral("HTTP status %1").arg(status);
        return reply;
    }
    reply.ok = true;
    reply.body = codePage.decode(transfer.body);
    return reply;
}

} // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

// m_codePage takes its name from m_options, not from the moved parameter. This relies on m_options
// being declared first in the class, as members are initialised in that order.
HttpClient::HttpClient(Options options)
    : m_options(std::move(options)), m_codePage(m_options.codePage)
{
}

HttpReply HttpClient::postForm(const QString& url, const FormFields& fields,
                               int readTimeoutMs) const
{
    QByteArray body;
    for (const FormField& field : fields) {
        // Every field adds at least "=", so the body is empty only before the first one and no "&"
        // is lost, even after a field with empty name and value.
        if (!body.isEmpty())
            body.append('&');
        // A name "a b" goes out as "a+b", while a literal plus becomes "%2B" and so stays distinct
        // from a space.
        body.append(percentEncode(m_codePage.encode(field.name), "+"));
        body.append('=');
        body.append(percentEncode(m_codePage.encode(field.value), "+"));
    }
    Request request;
    request.url = m_codePage.encode(url);
    request.userAgent = kFormUserAgent;
    request.formBody = &body;
    request.readTimeoutMs = readTimeoutMs;
    return perform(request, m_options, m_codePage);
}

QString HttpClient::fetchText(const QString& url) const
{
    const HttpReply reply = get(url);
    // A failure and an empty page look alike to the caller; get() tells them apart.
    return reply.ok ? reply.body : QString();
}

HttpReply HttpClient::get(const QString& url, int readTimeoutMs) const
{
    Request request;
    request.url = m_codePage.encode(url);
    request.userAgent = kTextGetUserAgent;
    request.followRedirects = true;
    request.readTimeoutMs = readTimeoutMs;
    return perform(request, m_options, m_codePage);
}

QString serviceUrl(const QString& node, const QString& path)
{
    return QStringLiteral("http://") + node + path;
}

QString languagePage(const QString& basePath, int languageId)
{
    switch (languageId) {
    case 2:
        return basePath + QStringLiteral("_en.php");
    case 3:
        return basePath + QStringLiteral("_tw.php");
    default:
        return basePath + QStringLiteral(".php");
    }
}

QString percentEncodeQuery(const QString& value, const CodePage& codePage)
{
    // The encoded form is pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(percentEncode(codePage.encode(value), "%20"));
}

HttpReply postWithFallback(const HttpClient& http, QString& serviceNode,
                           const QString& fallbackNode, const QString& path,
                           const FormFields& fields, int readTimeoutMs)
{
    HttpReply reply = http.postForm(serviceUrl(serviceNode, path), fields, readTimeoutMs);
    // Any failed reply leads to the second attempt, an error status as well as a time-out, so a
    // call can last as long as two requests.
    if (reply.ok || fallbackNode.isEmpty())
        return reply;
    reply = http.postForm(serviceUrl(fallbackNode, path), fields, readTimeoutMs);
    // When both nodes fail, serviceNode keeps its value, the next call starts there again, and the
    // reply returned describes the fallback's failure.
    if (reply.ok)
        serviceNode = fallbackNode;
    return reply;
}

} // namespace pxn
