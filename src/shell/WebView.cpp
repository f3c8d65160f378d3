#include "shell/WebView.h"

#include "platform/UrlOpener.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"

#include <QRegularExpression>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace pxn {

namespace {

constexpr int kMaxImages = 16;
constexpr int kImageTimeoutMs = 10000;

std::atomic<int> g_loadsInFlight{0};

// Image sources in document order, resolved against the page, http only,
// without repeats.
QList<QUrl> imageUrls(const QString& html, const QUrl& pageUrl)
{
    const QRegularExpression img(
        QString::fromLatin1(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    QList<QUrl> urls;
    auto it = img.globalMatch(html);
    while (it.hasNext() && urls.size() < kMaxImages) {
        const QRegularExpressionMatch m = it.next();
        QString src = m.captured(1);
        if (src.isEmpty())
            src = m.captured(2);
        if (src.isEmpty())
            src = m.captured(3);
        const QUrl url = pageUrl.resolved(QUrl(src.trimmed()));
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
