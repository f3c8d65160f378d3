#pragma once

#include "platform/HotKey.h"

#include <QList>
#include <QSet>

namespace pxn {

// Hot keys for tests: records what is registered, answers Taken for the keys
// another program is said to hold, and presses on request.
class MemoryHotKey : public HotKey
{
    Q_OBJECT

public:
    struct Key
    {
        quint16 id = 0;
        quint32 modifiers = 0;
        quint32 virtualKey = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    using HotKey::HotKey;

    bool supported(QString* why = nullptr) const override;
    HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                QString* why = nullptr) override;
    HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) override;

    // Keys registered now, in the order they were registered.
    const QList<Key>& keys() const { return m_keys; }
    void setTakenElsewhere(quint32 virtualKey) { m_takenElsewhere.insert(virtualKey); }
    // Sends pressed() as a press of a key registered under id would; false when none is.
    bool press(quint16 id);

private:
    QList<Key> m_keys;
    QSet<quint32> m_takenElsewhere;
};

} // namespace pxn
