#pragma once

#include "platform/SleepWatch.h"

#include <QAbstractNativeEventFilter>
#include <QWindow>

namespace pxn {

// WM_POWERBROADCAST, which the system sends to every top-level window: a
// suspend (PBT_APMSUSPEND) before the machine sleeps, a resume
// (PBT_APMRESUMEAUTOMATIC, then PBT_APMRESUMESUSPEND when a user is there)
// after it woke. A hidden window of its own receives them, so they arrive
// whether or not the client shows a window; they reach the application's
// native event filter, which takes those of that window only (each of the
// client's top-level windows gets its own copy). One resume is told per
// sleep.
class WinSleepWatch final : public SleepWatch, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Installs itself on the running QGuiApplication.
    explicit WinSleepWatch(QObject* parent = nullptr);
    ~WinSleepWatch() override;

    // The window the broadcasts reach (an HWND).
    WId window() const { return m_window.winId(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWindow m_window;
    bool m_resumeTold = false;
};

} // namespace pxn
