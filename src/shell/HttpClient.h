#pragma once

#include "platform/CodePage.h"

#include <QList>
#include <QString>

namespace pxn {

struct FormField
{
    QString name;
    QString value;
};
using FormFields = QList<FormField>; // sent in this order

struct HttpReply
{
    bool ok = false; // a 2xx answer arrived in time and within the size cap
    int status = 0;  // HTTP status, 0 when none arrived
    QString body;    // decoded from the code page; empty unless ok
    QString error;   // why it failed, for diagnostics
};

// Blocking HTTP exchange with the back end. Every call uses a fresh libcurl
// handle (no shared connection, no cookies). Connecting is bounded by the
// connect bound; once connected, the read time-out ends a call only when no
// byte has moved for that long, so a slow but live answer is read to its end
// (up to the size cap).
class HttpClient
{
public:
    static constexpr int kPostTimeoutMs = 2000;
    static constexpr int kCredentialTimeoutMs = 4000;
    static constexpr int kTextGetTimeoutMs = 30000;

    struct Options
    {
        QByteArray codePage = QByteArrayLiteral("GBK");
        int connectBoundMs = 2000;
        qsizetype maxBodyBytes = 4 * 1024 * 1024; // larger answers count as none
    };

    HttpClient();
    explicit HttpClient(Options options);

    // Form post: fields percent-encoded in the code page, user agent
    // "Mozilla/3.0 (compatible; Indy Library)", no redirects followed.
    // A non-2xx status is a failure.
    HttpReply postForm(const QString& url, const FormFields& fields,
                       int readTimeoutMs = kPostTimeoutMs) const;

    // Text get: user agent "iisuser_class", redirects (http/https only)
    // followed, read time-out 30000 ms. Empty text on any failure.
    QString fetchText(const QString& url) const;
    HttpReply get(const QString& url, int readTimeoutMs = kTextGetTimeoutMs) const;

    const CodePage& codePage() const { return m_codePage; }
    const Options& options() const { return m_options; }

private:
    Options m_options;
    CodePage m_codePage;
};

// "http://" + node + path; node is a host or host:port.
QString serviceUrl(const QString& node, const QString& path);

// Language variant of a page: base + "_en.php" (2), "_tw.php" (3), ".php" otherwise.
QString languagePage(const QString& basePath, int languageId);

// Percent-encodes a query value in the code page, so user input cannot
// change the shape of the request.
QString percentEncodeQuery(const QString& value, const CodePage& codePage);

// Posts to serviceNode; when that fails, repeats once at fallbackNode, and on
// success there makes the fallback the service node for all later requests.
HttpReply postWithFallback(const HttpClient& http, QString& serviceNode,
                           const QString& fallbackNode, const QString& path,
                           const FormFields& fields,
                           int readTimeoutMs = HttpClient::kPostTimeoutMs);

} // namespace pxn
