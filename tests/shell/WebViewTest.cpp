/*
 * Tests WebView against a loopback HTTP server that serves small pages, images, an error and a
 * page that can be held back. Each test navigates the view, lets the event loop run until
 * loadFinished arrives, then compares the shown document with the requests the server recorded and
 * the addresses the opener received. The Gate links the server's handler to the test, so that a
 * load can be kept in flight while something else happens. Since loads can outlast the view that
 * began them, teardown waits until the static count of loads reaches zero.
 */
#include "shell/WebView.h"

#include "platform/CodePage.h"
#include "shell/HttpClient.h"
#include "support/FakeDesktop.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>

using namespace pxn;

namespace {

// The page encoded this way names no charset in its markup or its content type, so its Chinese
// text only compares equal if the view settles on GBK by itself.
std::string gbk(const QString& text)
{
    return CodePage(QByteArrayLiteral("GBK")).encode(text).toStdString();
}

QByteArray png(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    // Declared before the buffer, which writes straight into it, so that it also outlives the
    // buffer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The picture a document resource holds, whichever form the document keeps it in.
QImage imageOf(const QVariant& resource)
{
    // An invalid variant, as for a resource the document does not have, reaches the default branch
    // and gives a null image. The local file test relies on that.
    switch (resource.userType()) {
    case QMetaType::QImage:
        return resource.value<QImage>();
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray());
    default:
        return {};
    }
}

// Holds requests to /slow.htm until the test lets them go (or 10 s pass).
class Gate
{
public:
    // Runs on the server's side while the test polls holding() from its own thread, so both flags
    // are touched only under the mutex. The predicate guards against spurious wake-ups and lets a
    // request through at once if the gate is already open. The time limit keeps a test that fails
    // early from leaving a request stuck.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        m_holding = false;
    }
    void open()
    {
        {
            // The lock ends before the notification, so a woken waiter does not run straight into
            // a mutex that is still held.
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    bool holding()
    {
        const std::lock_guard lock(m_mutex);
        return m_holding;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_holding = false;
    // Goes from false to true once and is not reset, so requests arriving after open() are not
    // held.
    bool m_open = false;
};

class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_localImage = m_dir.filePath(QStringLiteral("local.png"));
        QFile local(m_localImage);
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        // Red and 8x8, unlike the blue 48x16 image the server delivers, so the two cannot be
        // confused.
        local.write(png(8, 8, Qt::red));
        local.close();

        // The handlers capture this string by value because they run long after SetUp() has
        // returned.
        const std::string logo = png(48, 16, Qt::blue).toStdString();
        m_server.onGet("/site/page.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                gbk(QStringLiteral("<html><body><img src=\"logo.png\"><img src='/site/logo.png'>"
                                   "<p>线路每日更新</p>"
                                   "<p><a href=\"news.htm\">最新公告</a></p>"
                                   "<p><a href=\"javascript:alert(1)\">脚本链接</a></p>"
                                   "<p><a href=\"file:///etc/passwd\">本地文件</a></p>"
                                   "</body></html>")),
                "text/html");
        });
        m_server.onGet("/site/logo.png", [logo](const httplib::Request&, httplib::Response& res) {
            res.set_content(logo, "image/png");
        });
        m_server.onGet("/site/many.htm", [](const httplib::Request&, httplib::Response& res) {
            std::string html = "<html><body>";
            // Twenty different addresses, so that neither the limit of sixteen nor the sharing of
            // equal addresses can hide the other.
            for (int i = 0; i < 20; ++i)
                html += "<img src=\"/img/" + std::to_string(i) + ".png\">";
            res.set_content(html + "</body></html>", "text/html");
        });
        // the forms of <img> tags a page may hold, and the tags that are none
        m_server.onGet("/site/forms.htm", [](const httplib::Request&, httplib::Response& res) {
            // Images 1, 3 and 4 are the ones to fetch; the numbers from 90 up must stay untouched.
            // They stand for other tag names (90, 91), a src after a ">" inside a quoted value,
            // which already ends the tag (92), a second src (93) and a "src=" inside another
            // attribute's value (94).
            res.set_content("<html><body><IMG  SRC = /img/1.png alt=x>"
                            "<image src=\"/img/90.png\"><imgsrc=\"/img/91.png\">"
                            "<img alt=\"a>b\" src=\"/img/92.png\">"
                            "<img src='/img/3.png' src=\"/img/93.png\">"
                            "<img title=\"nosrc=/img/94.png\" src=\"/img/4.png\"></body></html>",
                            "text/html");
        });
        // Answers for the unwanted numbers too, so a wrong fetch would succeed and show up among
        // the received requests.
        m_server.onGet(R"(/img/\d+\.png)", [logo](const httplib::Request&, httplib::Response& res) {
            res.set_content(logo, "image/png");
        });
        const std::string localUrl = QUrl::fromLocalFile(m_localImage).toString().toStdString();
        m_server.onGet(
            "/site/local.htm", [localUrl](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html><body><img src=\"" + localUrl + "\">local</body></html>",
                                "text/html");
            });
        m_server.onGet("/site/slow.htm", [this](const httplib::Request&, httplib::Response& res) {
            m_gate.wait();
            res.set_content("<html><body>slow page</body></html>", "text/html");
        });
        m_server.onGet("/site/missing.htm",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Started after all routes are registered, so no request can meet a half-filled table.
        m_server.start();

        m_view = std::make_unique<WebView>(m_http, m_opener);
        m_view->resize(400, 300);
    }

    void TearDown() override
    {
        // Opened first, because a request still held would otherwise keep its load in flight until
        // the gate's own time limit. Opening it twice does no harm.
        m_gate.open();
        // No load may outlive the server it talks to.
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
        QCoreApplication::processEvents();
    }

    // Navigates and waits for the view's answer; the flag it reported.
    std::optional<bool> load(const QString& path)
    {
        // wait() counts only signals that arrive after it is called, so this helper relies on
        // navigate() answering later, from the event loop. No answer in 15 seconds gives an empty
        // optional, which equals neither true nor false and so fails either comparison.
        QSignalSpy finished(m_view.get(), &WebView::loadFinished);
        m_view->navigate(m_server.url(path));
        if (!finished.wait(15000))
            return std::nullopt;
        return finished.takeFirst().at(0).toBool();
    }

    // Clicks the middle of the first character of a link's text.
    void clickLink(const QString& linkText)
    {
        const QTextCursor found = m_view->document()->find(linkText);
        ASSERT_FALSE(found.isNull()) << linkText.toStdString();
        QTextCursor inside(m_view->document());
        // One position past the start puts the caret at the far edge of the first character, and
        // three pixels back from there lies on that character. cursorRect() is in viewport
        // coordinates, which is why the click goes to the viewport.
        inside.setPosition(found.selectionStart() + 1);
        const QRect caret = m_view->cursorRect(inside);
        const QPoint point(caret.left() - 3, caret.center().y());
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, point);
    }

    QTemporaryDir m_dir;
    QString m_localImage;
    // Declared before the server, whose slow handler waits on it, so it is destroyed after the
    // server.
    Gate m_gate;
    test::LoopbackHttpServer m_server;
    HttpClient m_http;
    test::RecordingUrlOpener m_opener;
    // Declared last and so destroyed first, while the client and the opener it was built with
    // still exist.
    std::unique_ptr<WebView> m_view;
};

TEST_F(WebViewTest, ShowsThePageDecodedWithItsImages)
{
    ASSERT_EQ(load(QStringLiteral("/site/page.htm")), true);
    EXPECT_TRUE(m_view->toPlainText().contains(QStringLiteral("线路每日更新")));
    EXPECT_EQ(m_view->currentUrl(), m_server.url(QStringLiteral("/site/page.htm")));

    // both spellings of the source name the same image, fetched once
    const QImage image = imageOf(m_view->document()->resource(
        QTextDocument::ImageResource, QUrl(m_server.url(QStringLiteral("/site/logo.png")))));
    // The exact size and colour show that the served picture was stored, not a placeholder.
    EXPECT_EQ(image.size(), QSize(48, 16));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(m_server.received("/site/logo.png").size(), 1u);
}

TEST_F(WebViewTest, FetchesAtMostSixteenImagesOfAPage)
{
    ASSERT_EQ(load(QStringLiteral("/site/many.htm")), true);
    EXPECT_EQ(m_server.received("/img/").size(), 16u);
}

TEST_F(WebViewTest, FetchesTheFirstSourceOfEachImageTagOnly)
{
    ASSERT_EQ(load(QStringLiteral("/site/forms.htm")), true);
    std::vector<std::string> paths;
    for (const auto& request : m_server.received("/img/"))
        paths.push_back(request.target);
    // Compares sequences, so the order in which the requests are listed counts as well as their
    // number.
    EXPECT_EQ(paths, (std::vector<std::string>{"/img/1.png", "/img/3.png", "/img/4.png"}));
}

TEST_F(WebViewTest, NeverReadsImagesFromLocalFiles)
{
    ASSERT_EQ(load(QStringLiteral("/site/local.htm")), true);
    // Showing the view makes it lay out and paint, which is when a document asks for its images.
    // The file exists and is readable, so a null image means the view declined to load it.
    m_view->show();
    QCoreApplication::processEvents();
    const QImage local = imageOf(m_view->document()->resource(QTextDocument::ImageResource,
                                                              QUrl::fromLocalFile(m_localImage)));
    EXPECT_TRUE(local.isNull());
}

TEST_F(WebViewTest, FailedLoadShowsAnEmptyPage)
{
    // A page with text comes first; otherwise an empty view after the failure would prove nothing.
    ASSERT_EQ(load(QStringLiteral("/site/page.htm")), true);
    ASSERT_FALSE(m_view->toPlainText().isEmpty());
    EXPECT_EQ(load(QStringLiteral("/site/missing.htm")), false);
    EXPECT_TRUE(m_view->toPlainText().isEmpty());
}

TEST_F(WebViewTest, LinkClicksGoToTheBrowserOnlyForWebAddresses)
{
    ASSERT_EQ(load(QStringLiteral("/site/page.htm")), true);
    m_view->show();
    // The click position comes from the layout, so the window has to be on screen before any link
    // is clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));

    clickLink(QStringLiteral("最新公告"));
    // The page wrote only "news.htm", so this also checks that links are resolved against the
    // page's address.
    ASSERT_EQ(m_opener.opened, QStringList{m_server.url(QStringLiteral("/site/news.htm"))});
    // the view itself never navigates away
    EXPECT_TRUE(m_view->toPlainText().contains(QStringLiteral("线路每日更新")));

    clickLink(QStringLiteral("脚本链接"));
    clickLink(QStringLiteral("本地文件"));
    EXPECT_EQ(m_opener.opened.size(), 1);
    EXPECT_EQ(m_opener.refused, (QStringList{QStringLiteral("javascript:alert(1)"),
                                             QStringLiteral("file:///etc/passwd")}));
}

TEST_F(WebViewTest, SlowPageDoesNotBlockTheEventLoop)
{
    QSignalSpy finished(m_view.get(), &WebView::loadFinished);
    bool tickedWhileHeld = false;
    QTimer ticker;
    ticker.setInterval(5);
    // The timer fires only while this thread's event loop runs, so a tick that sees the request
    // held proves that navigate() had returned by then.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (m_gate.holding())
            tickedWhileHeld = true;
    });
    ticker.start();

    m_view->navigate(m_server.url(QStringLiteral("/site/slow.htm")));
    // A blocking navigate would only return after the server let the request
    // go, so no tick could see it held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tickedWhileHeld; }, 5000));
    EXPECT_EQ(finished.count(), 0);

    m_gate.open();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(m_view->toPlainText().contains(QStringLiteral("slow page")));
}

TEST_F(WebViewTest, NewerNavigationDropsTheOlderResult)
{
    QSignalSpy finished(m_view.get(), &WebView::loadFinished);
    m_view->navigate(m_server.url(QStringLiteral("/site/slow.htm")));
    // The first request must have reached the server before the second navigation starts;
    // otherwise the older load might never be under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.holding(); }, 5000));
    m_view->navigate(m_server.url(QStringLiteral("/site/page.htm")));
    ASSERT_TRUE(finished.wait(15000));

    // Released only after the newer page is shown, so the older answer is certain to arrive last
    // and has every chance to overwrite it.
    m_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(m_view->toPlainText().contains(QStringLiteral("线路每日更新")));
    EXPECT_FALSE(m_view->toPlainText().contains(QStringLiteral("slow page")));
}

TEST_F(WebViewTest, DestroyingTheViewDuringALoadIsSafe)
{
    m_view->navigate(m_server.url(QStringLiteral("/site/slow.htm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.holding(); }, 5000));
    // The server still holds the request here, so the load finishes with no view left. The count
    // polled below is static and needs no view.
    m_view.reset();

    m_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    // Delivers anything the finished load queued, so that a late call into the destroyed view
    // would happen inside this test.
    QCoreApplication::processEvents();
    // the answer went out and nobody was left to show it
    EXPECT_EQ(m_server.received("/site/slow.htm").size(), 1u);
}

} // namespace
