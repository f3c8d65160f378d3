#pragma once

#include "platform/Registry.h"

#include <memory>

namespace pxn {

class SqliteHive;

// The settings store on disk: one SQLite database file per hive, opened on
// first use. The current user's hive is private to the user (mode 0600); the
// local machine's is readable by everyone (0644). Files that are damaged or
// not hives are renamed aside with a ".corrupt-<time>" suffix and replaced by
// an empty hive. Safe to use from several processes at once.
class SqliteRegistry : public Registry
{
public:
    struct Paths
    {
        QString currentUser;
        QString localMachine;
    };

    SqliteRegistry(const QString& currentUserPath, const QString& localMachinePath);
    explicit SqliteRegistry(const Paths& paths);
    ~SqliteRegistry() override;

    // The user hive in the user's config folder ($XDG_CONFIG_HOME or
    // ~/.config); the machine hive in /var/lib/pxnclient when that folder is
    // writable or can be created, otherwise in the user's state folder
    // ($XDG_STATE_HOME or ~/.local/state).
    static Paths defaultPaths();
    // defaultPaths() for a given config folder and machine folder; an empty
    // fallback puts an unusable machine folder's hive beside the user hive.
    static Paths choosePaths(const QString& configFolder, const QString& machineFolder,
                             const QString& fallbackMachineFolder = {});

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
    QStringList takeMovedAside() override;

private:
    SqliteHive& hiveOf(RegistryHive hive);

    std::unique_ptr<SqliteHive> m_currentUser;
    std::unique_ptr<SqliteHive> m_localMachine;
};

} // namespace pxn
