#include "shell/HttpClient.h"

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
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QByteArray percentEncode(const QByteArray& bytes, const char* space)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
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

struct BodySink
{
    QByteArray data;
    qsizetype cap = 0;
    bool overflow = false;
};

size_t writeBody(char* ptr, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    if (static_cast<qsizetype>(bytes) > sink->cap - sink->data.size()) {
        sink->overflow = true;
        return 0; // makes curl abort the transfer
    }
    sink->data.append(ptr, static_cast<qsizetype>(bytes));
    return bytes;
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
    char errorText[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.cap = options.maxBodyBytes;

    const long connectMs = qMax(1, options.connectBoundMs);
    const long totalMs = qMax(1, request.readTimeoutMs) + connectMs;

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The back end is reached directly; a proxy from the environment would
    // change where credentials go.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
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
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.formBody->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.formBody->constData());
    }

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);

    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        reply.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
        return reply;
    }
    if (rc != CURLE_OK) {
        reply.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
        return reply;
    }
    if (status < 200 || status > 299) {
        reply.error = QStringLiteral("HTTP status %1").arg(status);
        return reply;
    }
    reply.ok = true;
    reply.body = codePage.decode(sink.data);
    return reply;
}

} // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options)
    : m_options(std::move(options)), m_codePage(m_options.codePage)
{
}

HttpReply HttpClient::postForm(const QString& url, const FormFields& fields,
                               int readTimeoutMs) const
{
    QByteArray body;
    for (const FormField& field : fields) {
        if (!body.isEmpty())
            body.append('&');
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
    return QString::fromLatin1(percentEncode(codePage.encode(value), "%20"));
}

HttpReply postWithFallback(const HttpClient& http, QString& serviceNode,
                           const QString& fallbackNode, const QString& path,
                           const FormFields& fields, int readTimeoutMs)
{
    HttpReply reply = http.postForm(serviceUrl(serviceNode, path), fields, readTimeoutMs);
    if (reply.ok || fallbackNode.isEmpty())
        return reply;
    reply = http.postForm(serviceUrl(fallbackNode, path), fields, readTimeoutMs);
    if (reply.ok)
        serviceNode = fallbackNode;
    return reply;
}

} // namespace pxn
