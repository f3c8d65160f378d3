#pragma once

#include "platform/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <memory>

struct xcb_connection_t;

namespace pxn {

// Hot keys as passive key grabs on the X11 root windows, taken on the Qt
// application's own connection so the presses arrive through its event queue.
// Each key is grabbed four times (with and without Caps Lock and Num Lock), so
// the state of those locks does not matter. The connection must outlive the
// object; for the application's own one, the object goes before the application.
class X11HotKey : public HotKey, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11HotKey(xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11HotKey() override;

    bool supported(QString* why = nullptr) const override;
    HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                QString* why = nullptr) override;
    HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab
    {
        quint16 id = 0;
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };
    QList<quint16> lockVariants() const;
    void ungrab(const Grab& grab);

    xcb_connection_t* m_connection;
    QList<quint32> m_roots;
    quint16 m_numLock = 0; // the modifier bit of Num Lock on this server, 0 when none
    QList<Grab> m_grabs;
    // Keys of grabs that are down, with the time of their last press: a held
    // key repeats its press (and, without detectable auto-repeat, a release
    // at the very time of the next press); only the first press counts.
    struct Held
    {
        quint8 keycode = 0;
        quint32 pressedAt = 0;
    };
    QList<Held> m_held;
    QHash<quint8, quint32> m_releasedAt;
    // True for a press that only repeats a key held down.
    bool isRepeat(quint8 keycode, quint32 time);
};

// The X11 keysym of a virtual key; 0 for keys without one.
quint32 keysymOfVirtualKey(quint32 virtualKey);

// The hot keys of the running Qt application: X11 grabs on the xcb platform,
// else (Wayland, offscreen) an UnavailableHotKey that says why.
std::unique_ptr<HotKey> createDesktopHotKey(QObject* parent = nullptr);

} // namespace pxn
