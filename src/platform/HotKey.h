#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace pxn {

// Modifier flags of a hot key, numbered as the original platform numbers them.
namespace HotKeyModifier {
inline constexpr quint32 Alt = 0x1;
inline constexpr quint32 Control = 0x2;
inline constexpr quint32 Shift = 0x4;
inline constexpr quint32 Win = 0x8;
} // namespace HotKeyModifier

// Virtual key numbers of the keys a hot key can use, as the original platform
// numbers them: F1 + n for the function keys F1..F24, '0'..'9' and 'A'..'Z'
// for the digits and letters.
namespace VirtualKey {
inline constexpr quint32 End = 0x23;
inline constexpr quint32 Home = 0x24;
inline constexpr quint32 Insert = 0x2D;
inline constexpr quint32 Delete = 0x2E;
inline constexpr quint32 PageUp = 0x21;
inline constexpr quint32 PageDown = 0x22;
inline constexpr quint32 F1 = 0x70;
inline constexpr quint32 F2 = 0x71;
inline constexpr quint32 F3 = 0x72;
inline constexpr quint32 F4 = 0x73;
inline constexpr quint32 F5 = 0x74;
inline constexpr quint32 F6 = 0x75;
inline constexpr quint32 F7 = 0x76;
inline constexpr quint32 F8 = 0x77;
inline constexpr quint32 F9 = 0x78;
inline constexpr quint32 F10 = 0x79;
inline constexpr quint32 F11 = 0x7A;
inline constexpr quint32 F12 = 0x7B;
inline constexpr quint32 F24 = 0x87;
} // namespace VirtualKey

enum class HotKeyResult
{
    Ok,
    // Another program (or another id of ours) holds the key.
    Taken,
    // The key or the modifiers have no counterpart here.
    InvalidKey,
    // This desktop offers no global keys to a program (Wayland, no display).
    NotSupported,
    Failed,
    // The desktop was asked and answers later, perhaps after the user picked
    // another key in a dialog of its own; HotKey::bindingChanged() tells.
    Pending,
};

// A table of named 16-bit atoms, counted per add: adding a name again returns
// the same atom, and it goes away when it was deleted as often as added. Atoms
// lie in 0xC000..0xFFFF.
class AtomTable
{
public:
    // 0 for an empty name or a full table. Names compare without case.
    quint16 add(const QString& name);
    // False when the atom is not in the table.
    bool remove(quint16 atom);
    // 0 when the name is not in the table.
    quint16 find(const QString& name) const;

private:
    struct Entry
    {
        quint16 atom = 0;
        int count = 0;
    };
    QHash<QString, Entry> m_entries;
};

// System-wide keys: a key registered here reaches this program whichever
// window has the focus. Lives on the GUI thread and is used from there only;
// presses arrive through pressed() on that thread. Keys still registered are
// released when the object goes.
class HotKey : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The process's global atom table: a table of its own here, the system's
    // where it has one.
    virtual quint16 globalAddAtom(const QString& name) { return m_atoms.add(name); }
    virtual bool globalDeleteAtom(quint16 atom) { return m_atoms.remove(atom); }

    // Whether global keys work here; *why says why not.
    virtual bool supported(QString* why = nullptr) const = 0;
    // Registers the key under id. Registering another key under an id in use
    // keeps the keys already there; the same key again under the same id is Ok.
    virtual HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                        QString* why = nullptr) = 0;
    // Releases every key registered under id; Failed when there is none.
    virtual HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) = 0;

    // The name and purpose of the key under id, for a desktop that lists the
    // keys of programs and shows them to the user; set before registering.
    void nameHotKey(quint16 id, const QString& name, const QString& description)
    {
        m_names.insert(id, {name, description});
    }

    // How the registered keys stand. Ok where they work as asked (*detail
    // empty); where the desktop binds them later: Pending until it answered,
    // then Ok with *detail its own description of the key it bound, or the
    // refusal with *detail saying why.
    virtual HotKeyResult binding(QString* detail = nullptr) const;

Q_SIGNALS:
    void pressed(quint16 id);
    void bindingChanged();

protected:
    struct KeyName
    {
        QString name;
        QString description;
    };
    // Unnamed keys are named after their id.
    KeyName keyName(quint16 id) const;

private:
    AtomTable m_atoms;
    QHash<quint16, KeyName> m_names;
};

} // namespace pxn

namespace pxn {

// The answer where no global keys exist: every registration is NotSupported
// with the reason given here.
class UnavailableHotKey : public HotKey
{
    Q_OBJECT

public:
    explicit UnavailableHotKey(QString reason, QObject* parent = nullptr)
        : HotKey(parent), m_reason(std::move(reason))
    {
    }

    bool supported(QString* why = nullptr) const override;
    HotKeyResult registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                QString* why = nullptr) override;
    HotKeyResult unregisterHotKey(quint16 id, QString* why = nullptr) override;

private:
    QString m_reason;
};

} // namespace pxn
