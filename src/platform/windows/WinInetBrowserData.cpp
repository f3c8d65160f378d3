/*
 * Clears the current user's WinINet data: the browser session of this process, the cookies and the
 * content cache. Cookies and cache share one routine that lists matching cache entries and then
 * deletes them; cookies are also removed as files from their folder. Deletion doesn't stop at an
 * entry that resists: failures are counted, and the caller gets the count with the first error as
 * the reason.
 */
#include "platform/windows/WinInetBrowserData.h"

#include "platform/windows/WinError.h"

#include <QDirIterator>
#include <QFile>
#include <vector>

// clang-format off
#include <windows.h>
#include <wininet.h>
#include <shlobj.h>
// clang-format on

namespace pxn {

namespace {

// Deletes the cache entries whose URLs match the search pattern (nullptr:
// the content cache); the number that could not be deleted.
int deleteEntries(const wchar_t* pattern, QString* firstError)
{
    std::vector<BYTE> buffer(4096);
    QStringList urls;
    DWORD size = DWORD(buffer.size());
    auto* info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
    HANDLE find = FindFirstUrlCacheEntryW(pattern, info, &size);
    // On this error size holds the bytes the entry needs. The buffer may move when it grows, so
    // info has to be pointed at it again before the retry.
    if (!find && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size);
        info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
        find = FindFirstUrlCacheEntryW(pattern, info, &size);
    }
    if (!find)
        return 0; // ERROR_NO_MORE_ITEMS: an empty store
    while (true) {
        urls.append(QString::fromWCharArray(info->lpszSourceUrlName));
        // Each call overwrites size, so it is set back to the buffer's real capacity before the
        // next one.
        size = DWORD(buffer.size());
        if (FindNextUrlCacheEntryW(find, info, &size))
            continue;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        // The entry that didn't fit is asked for again with the larger buffer, so it isn't
        // skipped; the loop then appends it like the others.
        buffer.resize(size);
        info = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
        if (!FindNextUrlCacheEntryW(find, info, &size))
            break;
    }
    FindCloseUrlCache(find);
    // deleted after the walk, which a deletion under way would disturb
    int failed = 0;
    // An entry that has vanished since the walk counts as deleted, as the goal is reached either
    // way.
    for (const QString& url : std::as_const(urls)) {
        if (DeleteUrlCacheEntryW(reinterpret_cast<const wchar_t*>(url.utf16())) ||
            GetLastError() == ERROR_FILE_NOT_FOUND)
            continue;
        if (failed++ == 0 && firstError)
            *firstError = url + QStringLiteral(": ") + lastWindowsError();
    }
    return failed;
}

} // namespace

// An empty argument selects the user's own folder. If that cannot be found either, the name stays
// empty and deleteCookies() leaves out the file pass.
WinInetBrowserData::WinInetBrowserData(QString cookiesFolder)
    : m_cookiesFolder(cookiesFolder.isEmpty() ? userCookiesFolder() : std::move(cookiesFolder))
{
}

QString WinInetBrowserData::userCookiesFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COOKIES, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return QString::fromWCharArray(path);
}

BrowserDataResult WinInetBrowserData::endBrowserSession(QString* why)
{
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0)) {
        tellWhy(why, QStringLiteral("cannot end the browser session: ") + lastWindowsError());
        return BrowserDataResult::Failed;
    }
    return BrowserDataResult::Done;
}

BrowserDataResult WinInetBrowserData::deleteCookies(QString* why)
{
    QString error;
    int failed = deleteEntries(L"cookie:", &error);
    // the files of the cookies folder, which is theirs alone
    if (!m_cookiesFolder.isEmpty()) {
        QDirIterator files(m_cookiesFolder, QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFile::remove(file))
                continue;
            // The count carries on from the entries above, so error stays the very first failure:
            // two entries and one file left give "3 cookies were left" with the first entry's
            // reason.
            if (failed++ == 0)
                error = QStringLiteral("cannot remove %1").arg(file);
        }
    }
    if (failed > 0) {
        tellWhy(why, QStringLiteral("%1 cookies were left: %2").arg(failed).arg(error));
        return BrowserDataResult::Failed;
    }
    return BrowserDataResult::Done;
}

BrowserDataResult WinInetBrowserData::deleteCache(QString* why)
{
    QString error;
    const int failed = deleteEntries(nullptr, &error);
    if (failed > 0) {
        tellWhy(why, QStringLiteral("%1 cache entries were left: %2").arg(failed).arg(error));
        return BrowserDataResult::Failed;
    }
    return BrowserDataResult::Done;
}

} // namespace pxn
