/*
 * Stores registry keys and values as rows of two SQLite hives, one for the current user and one
 * for the machine. Each operation normalizes the key path, picks the hive and hands it a lambda
 * that runs as one transaction. The hive may run that lambda again, after a busy retry or in a
 * fresh file that replaced a damaged one, so results captured outside it are set anew on each run.
 * The root of a hive is the empty path: it has no row, counts as existing and cannot be deleted.
 * Other keys need createKey before setValue accepts them.
 */
#include "platform/linux/SqliteRegistry.h"

#include "platform/linux/FolderAccess.h"
#include "platform/linux/SqliteHive.h"
#include "platform/linux/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sqlite3.h>
#include <unistd.h>

namespace pxn {

namespace {

// Stored type codes; the numbers follow the registry's own (REG_SZ, REG_DWORD).
constexpr qint64 kTypeString = 1;
constexpr qint64 kTypeNumber = 4;

std::string describe(const QString& key)
{
    return '\'' + key.toStdString() + '\'';
}

// The root passes without a lookup, which lets setValue store values directly under it.
bool keyRowExists(sqlite3* db, const QString& path)
{
    if (path.isEmpty())
        return true;
    SqliteStatement find(db, "SELECT 1 FROM reg_keys WHERE path = ?1");
    find.bind(1, path);
    return find.next();
}

QStringList names(SqliteStatement& query)
{
    QStringList result;
    while (query.next())
        result.append(query.text(0));
    return result;
}

} // namespace

// No file is touched yet, since a hive opens on first use. The mode also decides the folders a
// hive makes on its way: 0700 for the user's, 0755 for the machine's.
SqliteRegistry::SqliteRegistry(const QString& currentUserPath, const QString& localMachinePath)
    : m_currentUser(std::make_unique<SqliteHive>(currentUserPath, 0600)),
      m_localMachine(std::make_unique<SqliteHive>(localMachinePath, 0644))
{
}

SqliteRegistry::SqliteRegistry(const Paths& paths)
    : SqliteRegistry(paths.currentUser, paths.localMachine)
{
}

SqliteRegistry::~SqliteRegistry() = default;

SqliteRegistry::Paths SqliteRegistry::defaultPaths()
{
    return choosePaths(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                       QStringLiteral("/var/lib/pxnclient"),
                       userStateFolder() + QStringLiteral("/pxnclient"));
}

// The machine hive goes to the fallback when its own folder can be neither written nor created.
// With an empty fallback both hives share the user's folder: "/home/u/.config" then gives
// "/home/u/.config/pxnclient" for both, and the differing file names keep them apart.
SqliteRegistry::Paths SqliteRegistry::choosePaths(const QString& configFolder,
                                                  const QString& machineFolder,
                                                  const QString& fallbackMachineFolder)
{
    const QDir userDir(configFolder + QStringLiteral("/pxnclient"));
    const QDir fallbackDir =
        fallbackMachineFolder.isEmpty() ? userDir : QDir(fallbackMachineFolder);
    const QDir machineDir = writableOrCreatable(machineFolder) ? QDir(machineFolder) : fallbackDir;
    return {userDir.filePath(QStringLiteral("current-user.hive")),
            machineDir.filePath(QStringLiteral("local-machine.hive"))};
}

QStringList SqliteRegistry::takeMovedAside()
{
    return m_currentUser->takeMovedAside() + m_localMachine->takeMovedAside();
}

SqliteHive& SqliteRegistry::hiveOf(RegistryHive hive)
{
    return hive == RegistryHive::CurrentUser ? *m_currentUser : *m_localMachine;
}

bool SqliteRegistry::keyExists(RegistryHive hive, const QString& key)
{
    const QString path = normalizedKey(key);
    // The root is answered without opening the hive, so no file is made for it.
    if (path.isEmpty())
        return true;
    bool found = false;
    hiveOf(hive).read([&](sqlite3* db) { found = keyRowExists(db, path); });
    return found;
}

void SqliteRegistry::createKey(RegistryHive hive, const QString& key)
{
    const QStringList segments = normalizedKey(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return;
    hiveOf(hive).write([&](sqlite3* db) {
        // Declared inside the lambda so that a repeated run starts from the root again.
        QString parent;
        // Ancestors get their rows first: "a\b\c" inserts "a" under the empty parent, then "a\b"
        // under "a", then the key itself. A row that is already there stays as it is, including
        // the letter case it was first created with.
        for (const QString& segment : segments) {
            const QString path = parent.isEmpty() ? segment : parent + QLatin1Char('\\') + segment;
            SqliteStatement insert(db, "INSERT INTO reg_keys(path, parent, name)"
                                       " VALUES(?1, ?2, ?3) ON CONFLICT(path) DO NOTHING");
            insert.bind(1, path).bind(2, parent).bind(3, segment).run();
            parent = path;
        }
    });
}

bool SqliteRegistry::deleteKey(RegistryHive hive, const QString& key)
{
    const QString path = normalizedKey(key);
    if (path.isEmpty())
        throw RegistryError("the root of a hive cannot be deleted");
    bool existed = false;
    hiveOf(hive).write([&](sqlite3* db) {
        existed = keyRowExists(db, path);
        if (!existed)
            return;
        // Under NOCASE every path below "a\b" sorts in ["a\b\", "a\b]"), because
        // ']' follows '\' and neither is a letter.
        const QString below = path + QLatin1Char('\\');
        // For "a\b" the range takes in "a\b\c" but not the sibling "a\bc", because 'c' sorts after
        // ']'.
        const QString end = path + QLatin1Char(']');
        // The schema does not tie values to keys, so they are deleted here too; left behind, they
        // would reappear once a key of the same path was created.
        SqliteStatement values(db, "DELETE FROM reg_values"
                                   " WHERE key = ?1 OR (key >= ?2 AND key < ?3)");
        values.bind(1, path).bind(2, below).bind(3, end).run();
        SqliteStatement keys(db, "DELETE FROM reg_keys"
                                 " WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
        keys.bind(1, path).bind(2, below).bind(3, end).run();
    });
    return existed;
}

// Empty when the value is missing, and equally when the whole key is.
std::optional<RegistryValue> SqliteRegistry::value(RegistryHive hive, const QString& key,
                                                   const QString& name)
{
    const QString path = normalizedKey(key);
    std::optional<RegistryValue> result;
    hiveOf(hive).read([&](sqlite3* db) {
        // An earlier run of this lambda may have filled the result already.
        result.reset();
        SqliteStatement find(db, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2");
        find.bind(1, path).bind(2, name);
        if (!find.next())
            return;
        const qint64 type = find.integer(0);
        // The type code and the way SQLite stored the data must agree. A number must also fit 32
        // bits: 4294967295 is returned, while 4294967296 or -1 ends in the error below.
        if (type == kTypeString && !find.isInteger(1)) {
            result = RegistryValue::fromText(find.text(1));
        } else if (type == kTypeNumber && find.isInteger(1) && find.integer(1) >= 0 &&
                   find.integer(1) <= 0xFFFFFFFF) {
            result = RegistryValue::fromNumber(quint32(find.integer(1)));
        } else {
            throw RegistryError("registry value " + describe(name) + " in " + describe(path) +
                                " has an unknown type");
        }
    });
    return result;
}

void SqliteRegistry::setValue(RegistryHive hive, const QString& key, const QString& name,
                              const RegistryValue& value)
{
    const QString path = normalizedKey(key);
    hiveOf(hive).write([&](sqlite3* db) {
        // Checked in the same write transaction as the insert, so no other process can delete the
        // key in between.
        if (!keyRowExists(db, path))
            throw RegistryError("registry key " + describe(path) + " does not exist");
        SqliteStatement upsert(db, "INSERT INTO reg_values(key, name, type, data)"
                                   " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(key, name)"
                                   " DO UPDATE SET type = excluded.type, data = excluded.data");
        upsert.bind(1, path).bind(2, name);
        // Widening to 64 bits keeps large numbers positive: 0xFFFFFFFF is stored as 4294967295,
        // which value() accepts, not as -1.
        if (value.type == RegistryValue::Type::Number)
            upsert.bind(3, kTypeNumber).bind(4, qint64(value.number));
        else
            upsert.bind(3, kTypeString).bind(4, value.text);
        upsert.run();
    });
}

bool SqliteRegistry::deleteValue(RegistryHive hive, const QString& key, const QString& name)
{
    const QString path = normalizedKey(key);
    bool deleted = false;
    hiveOf(hive).write([&](sqlite3* db) {
        SqliteStatement remove(db, "DELETE FROM reg_values WHERE key = ?1 AND name = ?2");
        remove.bind(1, path).bind(2, name).run();
        // Counts the rows of the latest statement, so it has to be read straight after the delete
        // and before the commit.
        deleted = sqlite3_changes(db) > 0;
    });
    return deleted;
}

// A missing key gives an empty list, just like a key without values.
QStringList SqliteRegistry::valueNames(RegistryHive hive, const QString& key)
{
    const QString path = normalizedKey(key);
    QStringList result;
    hiveOf(hive).read([&](sqlite3* db) {
        SqliteStatement query(db, "SELECT name FROM reg_values WHERE key = ?1 ORDER BY name");
        query.bind(1, path);
        result = names(query);
    });
    return result;
}

QStringList SqliteRegistry::subkeyNames(RegistryHive hive, const QString& key)
{
    const QString path = normalizedKey(key);
    QStringList result;
    hiveOf(hive).read([&](sqlite3* db) {
        // The parent column holds the immediate parent, so deeper descendants stay out, and the
        // empty path lists the top-level keys. Unlike the value names, this name column has no
        // NOCASE of its own, so the ordering asks for it.
        SqliteStatement query(db, "SELECT name FROM reg_keys WHERE parent = ?1"
                                  " ORDER BY name COLLATE NOCASE");
        query.bind(1, path);
        result = names(query);
    });
    return result;
}

} // namespace pxn
