#pragma once

#include <QString>

namespace pxn {

// Opens a web address in the user's default browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False with *error set when the address is refused or nothing opened it.
    virtual bool openUrl(const QString& url, QString* error = nullptr) = 0;
};

// Addresses from the back end are opened only when they are http or https
// with a host; anything else (file:, javascript:, a program) is refused.
bool isWebAddress(const QString& url);

} // namespace pxn
