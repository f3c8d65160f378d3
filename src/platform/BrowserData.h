#pragma once

#include <QString>

namespace pxn {

enum class BrowserDataResult
{
    Done,
    // A profile was left alone because its browser is running; the others were cleared.
    SkippedRunning,
    // Nothing was touched: the process acts for another user than its own.
    Refused,
    // Some of the data could not be removed.
    Failed,
};

// The cookies and cache the user's web browsers keep. Every call works on the
// stores of the user the process really runs as, removes nothing outside
// them, blocks until it is done, and says why in *why unless it returns Done.
class BrowserData
{
public:
    virtual ~BrowserData() = default;

    // Whether this process may clear anything at all; *why says why not. A
    // process that may not is refused every call, for as long as it runs.
    virtual bool available(QString* why = nullptr) const
    {
        Q_UNUSED(why);
        return true;
    }

    // Drops the session state this process holds for the browser.
    virtual BrowserDataResult endBrowserSession(QString* why = nullptr) = 0;
    virtual BrowserDataResult deleteCookies(QString* why = nullptr) = 0;
    virtual BrowserDataResult deleteCache(QString* why = nullptr) = 0;
};

} // namespace pxn
