#pragma once

#include "platform/BrowserData.h"

#include <QString>

namespace pxn {

// The user's WinINet stores: its cache entries, its cookie entries and the
// cookies folder (given, or the user's own), and the session it holds for
// this process.
class WinInetBrowserData : public BrowserData
{
public:
    explicit WinInetBrowserData(QString cookiesFolder = {});

    BrowserDataResult endBrowserSession(QString* why = nullptr) override;
    BrowserDataResult deleteCookies(QString* why = nullptr) override;
    BrowserDataResult deleteCache(QString* why = nullptr) override;

    // The folder the user's cookies are kept in; empty when there is none.
    static QString userCookiesFolder();

private:
    QString m_cookiesFolder;
};

} // namespace pxn
