#pragma once

#include "platform/Registry.h"

namespace pxn {

class WinElevation;

// The settings store on the Windows registry itself: CurrentUser is
// HKEY_CURRENT_USER, LocalMachine is HKEY_LOCAL_MACHINE. Paths arrive as the
// other stores take them and are normalized the same way; the registry folds
// the case of every letter, not only of ASCII ones. A base path per hive puts
// the store below a key of its own, as the tests do; by default it is the
// hive itself. Strings are REG_SZ (REG_EXPAND_SZ reads as text, unexpanded),
// numbers REG_DWORD; values of other types raise RegistryError when read.
class WinRegistry : public Registry
{
public:
    struct Bases
    {
        QString currentUser;
        QString localMachine;
    };

    WinRegistry() = default;
    explicit WinRegistry(Bases bases);

    // With an elevation, a write to the machine hive that Windows refuses
    // (ERROR_ACCESS_DENIED, the client runs as the user) goes through the
    // administrator's helper where a fixed step covers it: the L2TP mark, and
    // the client's own key SOFTWARE\pxnvpnclient, which the helper creates and
    // opens to the users before the write is made again. Keys as the client
    // names them, whatever the base. A write that would change nothing asks
    // no one. Other refused writes fail as before.
    void setElevation(WinElevation* elevation) { m_elevation = elevation; }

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
    // The key's path below the hive's own root, base included.
    QString fullPath(RegistryHive hive, const QString& key) const;

    // After Windows refused a write to the machine hive: true when the helper
    // did it (*written) or made it possible (retry), false when it cannot.
    bool elevateMachineWrite(const QString& key, const QString& name, const RegistryValue* value,
                             bool* written, QString* why);

    Bases m_bases;
    WinElevation* m_elevation = nullptr;
};

} // namespace pxn
