#include "platform/windows/WinSleepWatch.h"

#include <QCoreApplication>
#include <windows.h>

namespace pxn {

WinSleepWatch::WinSleepWatch(QObject* parent) : SleepWatch(parent)
{
    // never shown; made only so the system has a top-level window to tell
    m_window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_window.setTitle(QStringLiteral("pxnclient power"));
    m_window.create();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WinSleepWatch::~WinSleepWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WinSleepWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_POWERBROADCAST || msg->hwnd != reinterpret_cast<HWND>(m_window.winId()))
        return false;
    switch (msg->wParam) {
    case PBT_APMSUSPEND:
        // the receivers hang up before this returns: the system waits for the answer
        m_resumeTold = false;
        emit aboutToSleep();
        break;
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMECRITICAL:
        if (!m_resumeTold) {
            m_resumeTold = true;
            emit resumed();
        }
        break;
    default:
        return false;
    }
    if (result)
        *result = TRUE;
    return true;
}

} // namespace pxn
