#pragma once

#include <QImage>
#include <QList>
#include <QTextBrowser>
#include <QUrl>
#include <memory>

namespace pxn {

class HttpClient;
class UrlOpener;

// A light web view: loads a page over HTTP off the user-interface thread and
// shows its HTML with its images; links open in the default browser.
class WebView : public QTextBrowser
{
    Q_OBJECT
public:
    WebView(const HttpClient& http, UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~WebView() override;

    // Starts loading; returns at once. A newer navigation supersedes an older one.
    void navigate(const QString& url);
    const QString& currentUrl() const { return m_url; }

    // Loads of all views still running in the background; a load outlives a
    // view destroyed in the middle of it and ends within its time-outs.
    static int loadsInFlight();

Q_SIGNALS:
    void loadFinished(bool ok);

protected:
    // Only what the load fetched is shown; nothing is read from elsewhere
    // (local files above all).
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct Channel;
    struct Page
    {
        bool ok = false;
        QString html;
        QList<std::pair<QUrl, QImage>> images;
    };
    static Page fetch(const HttpClient& http, const QString& url);
    void showPage(quint64 generation, const Page& page);
    void openLink(const QUrl& link);

    const HttpClient& m_http;
    UrlOpener& m_urlOpener;
    QString m_url;
    quint64 m_generation = 0;
    std::shared_ptr<Channel> m_channel;
};

} // namespace pxn
