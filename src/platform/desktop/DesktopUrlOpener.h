#pragma once

#include "platform/UrlOpener.h"

namespace pxn {

// The desktop's default browser, through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QString& url, QString* error = nullptr) override;
};

} // namespace pxn
