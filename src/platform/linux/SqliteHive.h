#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <sys/types.h>

struct sqlite3;

namespace pxn {

// One hive file. It is opened on first use; a file that is damaged or not a
// hive is renamed aside (never deleted) and a fresh hive takes its place, so
// the program always starts. Every access runs as one transaction, retried
// for a bounded time while another process holds the write lock.
class SqliteHive
{
public:
    // fileMode applies when the file is created (0600 for a private hive).
    SqliteHive(const QString& path, mode_t fileMode);
    ~SqliteHive();
    SqliteHive(const SqliteHive&) = delete;
    SqliteHive& operator=(const SqliteHive&) = delete;

    using Work = std::function<void(sqlite3*)>;
    // work may run more than once (after a busy retry) and must start afresh
    // each time. Throws RegistryError on failure.
    void read(const Work& work);
    void write(const Work& work);

    // Where damaged files went since the last call.
    QStringList takeMovedAside();

private:
    void run(bool write, const Work& work);
    // One transaction of work on the open database.
    void transact(bool write, const Work& work);
    void open();
    void close();
    sqlite3* openConnection(const QByteArray& name, int flags);
    void moveAside();

    const QString m_path;
    const mode_t m_fileMode;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    QStringList m_movedAside;
};

} // namespace pxn
