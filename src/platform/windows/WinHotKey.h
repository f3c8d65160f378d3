#pragma once

#include "platform/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QList>

namespace pxn {

// Hot keys through RegisterHotKey for the GUI thread (no window of their own):
// WM_HOTKEY arrives as a thread message and is taken from the application's
// native event filter. Some systems (Wine) show one press to the filter twice;
// a message identical to the one before it, time stamp included, is the same
// press and is delivered once. Each key has a system id of its own (the
// caller's id for the first key under it), since Wine replaces the key of an
// id where Windows keeps both. The atoms are the system's global atoms.
class WinHotKey : public HotKey, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Installs itself on the running QCoreApplication.
    explicit WinHotKey(QObject* parent = nullptr);
    ~WinHotKey() override;

    quint16 globalAddAtom(const QString& name) override;
    bool globalDeleteAtom(quint16 atom) override;

    bool supported(QString* why = nullptr) const override;
    HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                QString* why = nullptr) override;
    HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    quint16 freeSystemId(quint16 wanted) const;

    struct Registration
    {
        quint16 id = 0;
        quint16 systemId = 0;
        quint32 modifiers = 0;
        quint32 virtualKey = 0;
    };
    struct Sighting
    {
        quintptr wParam = 0;
        qintptr lParam = 0;
        quint32 time = 0;
        bool seen = false;
    };

    QList<Registration> m_registrations;
    Sighting m_last;
};

} // namespace pxn
