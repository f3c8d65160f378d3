#pragma once

#include "platform/BrowserData.h"

#include <QStringList>

namespace pxn {

// The cookie and cache stores of the Firefox and Chromium-family profiles in
// the user's home. A profile whose browser runs is left alone (removing files
// under a running browser corrupts its databases). Works only for the user the
// process really runs as: under sudo or pkexec, or set-user-id, it refuses.
class LinuxBrowserData : public BrowserData
{
public:
    // home empty: the home folder of the real user, from the user database.
    explicit LinuxBrowserData(QString home = {});

    bool available(QString* why = nullptr) const override;
    BrowserDataResult endBrowserSession(QString* why = nullptr) override;
    BrowserDataResult deleteCookies(QString* why = nullptr) override;
    BrowserDataResult deleteCache(QString* why = nullptr) override;

private:
    enum class Store
    {
        Cookies,
        Cache
    };
    BrowserDataResult sweep(Store store, QString* why);

    QString m_home;
};

} // namespace pxn
