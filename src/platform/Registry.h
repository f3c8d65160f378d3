#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace pxn {

enum class RegistryHive
{
    CurrentUser,
    LocalMachine
};

struct RegistryValue
{
    enum class Type
    {
        String,
        Number
    };
    Type type = Type::String;
    QString text;       // when type == String
    quint32 number = 0; // when type == Number (a 32-bit registry number)

    static RegistryValue fromText(const QString& t) { return {Type::String, t, 0}; }
    static RegistryValue fromNumber(quint32 n) { return {Type::Number, {}, n}; }
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// Raised for a value of the wrong type, a write to a key that does not exist,
// or a storage failure. Callers wrap their registry work and give up quietly.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The settings store, shaped like the Windows registry: two hives of keys with
// backslash paths, typed values, and a default value per key (empty name).
// Key paths and value names compare case-insensitively (ASCII); leading,
// trailing and doubled backslashes in a path are ignored; "" is the hive root,
// which always exists.
class Registry
{
public:
    virtual ~Registry() = default;

    virtual bool keyExists(RegistryHive hive, const QString& key) = 0;
    // Creates the key and its missing parents.
    virtual void createKey(RegistryHive hive, const QString& key) = 0;
    // Deletes the key with its values and subkeys; false when it did not exist.
    // The hive root cannot be deleted (RegistryError).
    virtual bool deleteKey(RegistryHive hive, const QString& key) = 0;

    // nullopt when the key or the value does not exist.
    virtual std::optional<RegistryValue> value(RegistryHive hive, const QString& key,
                                               const QString& name) = 0;
    // The key must exist, else RegistryError. Replaces a value of any type.
    virtual void setValue(RegistryHive hive, const QString& key, const QString& name,
                          const RegistryValue& value) = 0;
    virtual bool deleteValue(RegistryHive hive, const QString& key, const QString& name) = 0;
    // Names as first written, sorted case-insensitively; empty for a missing key.
    // valueNames includes "" when the key's default value is set.
    virtual QStringList valueNames(RegistryHive hive, const QString& key) = 0;
    virtual QStringList subkeyNames(RegistryHive hive, const QString& key) = 0;

    // The files of damaged hives that were moved aside (and replaced by fresh
    // ones) since the last call; each is named once, so the user is told once.
    virtual QStringList takeMovedAside() { return {}; }

    // Typed reads: nullopt when missing, RegistryError when of the other type.
    std::optional<QString> readText(RegistryHive hive, const QString& key, const QString& name);
    std::optional<quint32> readNumber(RegistryHive hive, const QString& key, const QString& name);

    // Normal form of a key path: backslash-separated, no empty segments.
    static QString normalizedKey(const QString& key);
};

} // namespace pxn
