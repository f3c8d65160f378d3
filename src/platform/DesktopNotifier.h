#pragma once

#include <QString>

namespace pxn {

// Shows a short notice on the desktop where no tray icon can show a balloon.
// notify() never blocks the window's thread: it hands the notice over and
// returns; false (with why) when it could not even be handed over.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual bool notify(const QString& title, const QString& text, int timeoutMs,
                        QString* why = nullptr) = 0;
};

} // namespace pxn
