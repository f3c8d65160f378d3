// The WinINet cache and cookie stores, and the cookies folder.

#include "platform/windows/WinInetBrowserData.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// Plants real entries in the WinINet cache and files in temporary folders, then checks what
// WinInetBrowserData removes and what it leaves. The cache test works on the cache of the account
// that runs it, while the cookie test stays inside its own folder. The helpers pass URLs to the
// wide-character API as pointers into the QString, which are valid only while that string lives
// unchanged.
const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// Asks with no buffer and a size of 0, so an existing entry must fail with
// ERROR_INSUFFICIENT_BUFFER, while a missing one fails with a different error. Nothing may come
// between the two calls, or the error code could be overwritten.
bool cached(const QString& url)
{
    DWORD size = 0;
    GetUrlCacheEntryInfoW(wide(url), nullptr, &size);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// An entry as a browser leaves it: a file in the cache, committed under its URL.
bool addCacheEntry(const QString& url)
{
    // WinINet chooses the file name and writes its path here; the extension is given without a
    // dot.
    wchar_t file[MAX_PATH] = {};
    if (!CreateUrlCacheEntryW(wide(url), 0, L"html", file, 0))
        return false;
    QFile body(QString::fromWCharArray(file));
    if (!body.open(QIODevice::WriteOnly) || body.write("<p>cached</p>") < 0)
        return false;
    // The content has to be on disk and the file released before the entry is committed.
    body.close();
    // Zero times stand for an unknown expiry and modification date.
    const FILETIME never{};
    return CommitUrlCacheEntryW(wide(url), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0,
                                nullptr, nullptr);
}

bool writeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

TEST(WinInetBrowserData, DeletesTheCacheEntries)
{
    const QString url = u"http://127.0.0.1/pxn-cache-test-%1"_s.arg(GetCurrentProcessId());
    ASSERT_TRUE(addCacheEntry(url));
    // Shows that the lookup does find the entry, so its absence after the deletion means
    // something.
    ASSERT_TRUE(cached(url));
    QTemporaryDir cookies;
    WinInetBrowserData data(cookies.path());
    QString why;
    EXPECT_EQ(data.deleteCache(&why), BrowserDataResult::Done) << why.toStdString();
    EXPECT_FALSE(cached(url));
    EXPECT_EQ(data.deleteCache(&why), BrowserDataResult::Done) << "an empty cache is no failure";
    EXPECT_EQ(data.endBrowserSession(&why), BrowserDataResult::Done) << why.toStdString();
}

TEST(WinInetBrowserData, DeletesTheCookiesFolderAndNothingBesideIt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QDir root(home.path());
    ASSERT_TRUE(root.mkpath(u"Cookies/Low"_s));
    ASSERT_TRUE(writeFile(root.filePath(u"Cookies/user@127.0.0.1.txt"_s)));
    // A file one level down, since the deletion has to reach subfolders as well.
    ASSERT_TRUE(writeFile(root.filePath(u"Cookies/Low/user@127.0.0.1.txt"_s)));
    ASSERT_TRUE(writeFile(root.filePath(u"beside.txt"_s)));

    WinInetBrowserData data(root.filePath(u"Cookies"_s));
    QString why;
    EXPECT_EQ(data.deleteCookies(&why), BrowserDataResult::Done) << why.toStdString();
    EXPECT_FALSE(QFile::exists(root.filePath(u"Cookies/user@127.0.0.1.txt"_s)));
    EXPECT_FALSE(QFile::exists(root.filePath(u"Cookies/Low/user@127.0.0.1.txt"_s)));
    EXPECT_TRUE(QFile::exists(root.filePath(u"beside.txt"_s)));
    // The folder itself must exist afterwards, even though its files are gone.
    EXPECT_TRUE(root.exists(u"Cookies"_s));
}

TEST(WinInetBrowserData, TheUsersCookiesFolderIsKnown)
{
    // The path depends on the account, so only its presence can be checked.
    EXPECT_FALSE(WinInetBrowserData::userCookiesFolder().isEmpty());
}

} // namespace
} // namespace pxn
