#pragma once

#include "platform/Registry.h"

#include <map>
#include <mutex>

namespace pxn {

// Both hives held in memory for the lifetime of the object; nothing persists.
class MemoryRegistry : public Registry
{
public:
    MemoryRegistry();

    bool keyExists(RegistryHive hive, const QString& key) override;
    void createKey(RegistryHive hive, const QString& key) override;
    bool deleteKey(RegistryHive hive, const QString& key) override;

    std::optional<RegistryValue> value(RegistryHive hive, const QString& key,
                                       const QString& name) override;
    void setValue(RegistryHive hive, const QString& key, const QString& name,
                  const RegistryValue& value) override;
    bool deleteValue(RegistryHive hive, const QString& key, const QString& name) override;
    QStringList valueNames(RegistryHive hive, const QString& key) override;
    QStringList subkeyNames(RegistryHive hive, const QString& key) override;

private:
    struct NamedValue
    {
        QString name;
        RegistryValue value;
    };
    struct Key
    {
        QString name;
        std::map<QString, NamedValue> values; // by ASCII-folded name
    };
    // By ASCII-folded normalized path; "" is the root.
    using Hive = std::map<QString, Key>;

    Hive& hiveOf(RegistryHive hive);

    std::mutex m_mutex;
    Hive m_currentUser;
    Hive m_localMachine;
};

} // namespace pxn
