#include "shell/WebView.h"

#include "platform/UrlOpener.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace pxn {

namespace {

constexpr int kMaxImages = 16;
constexpr int kImageTimeoutMs = 10000;

std::atomic<int> g_loadsInFlight{0};

bool isAsciiWord(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The value of the src attribute that starts at `at` (its "s"), within the
// tag ending at tagEnd: "...", '...' or bare; *next is where the scan goes on.
std::optional<QString> sourceValue(const QString& html, qsizetype at, qsizetype tagEnd,
                                   qsizetype* next)
{
    qsizetype i = at + 3;
    while (i < tagEnd && isAsciiSpace(html[i]))
        ++i;
    if (i >= tagEnd || html[i] != u'=')
        return std::nullopt;
    ++i;
    while (i < tagEnd && isAsciiSpace(html[i]))
        ++i;
    if (i >= tagEnd)
        return std::nullopt;
    const QChar quote = html[i];
    if (quote == u'"' || quote == u'\'') {
        // a quoted value may hold a '>'
        const qsizetype close = html.indexOf(quote, i + 1);
        if (close < 0)
            return std::nullopt;
        *next = close + 1;
        return html.mid(i + 1, close - i - 1);
    }
    qsizetype end = i;
    while (end < tagEnd && !isAsciiSpace(html[end]) && html[end] != u'"' && html[end] != u'\'')
        ++end;
    if (end == i)
        return std::nullopt;
    *next = end;
    return html.mid(i, end - i);
}

// Image sources in document order, resolved against the page, http only,
// without repeats: the first src attribute of each <img> tag. Scanned by
// hand, not with a regular expression: this runs on the page's loader
// thread, and Qt's regular expressions leave a per-thread JIT stack behind
// whose clean-up at the thread's end crashes mingw-w64 builds.
QList<QUrl> imageUrls(const QString& html, const QUrl& pageUrl)
{
    QList<QUrl> urls;
    qsizetype at = 0;
    while (urls.size() < kMaxImages &&
           (at = html.indexOf(QLatin1String("<img"), at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype nameEnd = at + 4;
        at = nameEnd;
        if (nameEnd < html.size() && isAsciiWord(html[nameEnd]))
            continue; // another tag, such as <image>
        const qsizetype close = html.indexOf(u'>', nameEnd);
        const qsizetype tagEnd = close < 0 ? html.size() : close;
        std::optional<QString> src;
        for (qsizetype s = html.indexOf(QLatin1String("src"), nameEnd, Qt::CaseInsensitive);
             s >= 0 && s < tagEnd && !src;
             s = html.indexOf(QLatin1String("src"), s + 1, Qt::CaseInsensitive)) {
            if (!isAsciiWord(html[s - 1]))
                src = sourceValue(html, s, tagEnd, &at);
        }
        if (!src)
            continue;
        const QUrl url = pageUrl.resolved(QUrl(src->trimmed()));
        if (url.scheme() == QLatin1String("http") && !url.host().isEmpty() && !urls.contains(url))
            urls << url;
    }
    return urls;
}

} // namespace

// Connects a background load with its view; the view detaches on destruction,
// so a load that ends later has nobody to deliver to.
struct WebView::Channel
{
    std::mutex mutex;
    WebView* view = nullptr;
};

WebView::WebView(const HttpClient& http, UrlOpener& urlOpener, QWidget* parent)
    : QTextBrowser(parent), m_http(http), m_urlOpener(urlOpener),
      m_channel(std::make_shared<Channel>())
{
    m_channel->view = this;
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, &WebView::openLink);
}

WebView::~WebView()
{
    const std::lock_guard lock(m_channel->mutex);
    m_channel->view = nullptr;
}

int WebView::loadsInFlight()
{
    return g_loadsInFlight.load();
}

void WebView::navigate(const QString& url)
{
    m_url = url;
    const quint64 generation = ++m_generation;
    ++g_loadsInFlight;
    try {
        // The load keeps its own copy of the client: the view and the
        // client it was given may be gone before the load ends.
        std::thread([channel = m_channel, http = m_http, url, generation] {
            Page page;
            try {
                page = fetch(http, url);
            } catch (...) {
                // left as a failed load
                qCInfo(lcShell) << "loading" << url << "failed:" << currentExceptionText();
            }
            {
                const std::lock_guard lock(channel->mutex);
                if (WebView* view = channel->view) {
                    QMetaObject::invokeMethod(
                        view,
                        [view, generation, page = std::move(page)] {
                            view->showPage(generation, page);
                        },
                        Qt::QueuedConnection);
                }
            }
            --g_loadsInFlight;
        }).detach();
    } catch (const std::system_error&) {
        --g_loadsInFlight;
        showPage(generation, Page{});
    }
}

WebView::Page WebView::fetch(const HttpClient& http, const QString& url)
{
    Page page;
    const HttpReply reply = http.get(url);
    if (!reply.ok)
        return page;
    page.ok = true;
    page.html = reply.body;

    // Latin-1 maps every byte to one character and back, so images pass the
    // client's text decoding unchanged.
    HttpClient::Options options = http.options();
    options.codePage = QByteArrayLiteral("ISO-8859-1");
    const HttpClient bytes(options);
    for (const QUrl& imageUrl : imageUrls(page.html, QUrl(url))) {
        const HttpReply image =
            bytes.get(QString::fromLatin1(imageUrl.toEncoded()), kImageTimeoutMs);
        if (!image.ok)
            continue;
        const QImage decoded = QImage::fromData(image.body.toLatin1());
        if (!decoded.isNull())
            page.images.append({imageUrl, decoded});
    }
    return page;
}

void WebView::showPage(quint64 generation, const Page& page)
{
    if (generation != m_generation)
        return; // a newer navigation owns the view
    if (!page.ok) {
        clear();
        Q_EMIT loadFinished(false);
        return;
    }
    QTextDocument* doc = document();
    doc->clear();
    doc->setBaseUrl(QUrl(m_url));
    for (const auto& [url, image] : page.images)
        doc->addResource(QTextDocument::ImageResource, url, image);
    setHtml(page.html);
    Q_EMIT loadFinished(true);
}

QVariant WebView::loadResource(int, const QUrl&)
{
    // Not a null variant: on a null answer the document reads local files
    // itself.
    return QVariant(QByteArray());
}

void WebView::openLink(const QUrl& link)
{
    const QUrl target = QUrl(m_url).resolved(link);
    m_urlOpener.openUrl(target.toString());
}

} // namespace pxn
