#include "platform/linux/SqliteHive.h"

#include "platform/PlatformLog.h"
#include "platform/linux/SqliteStatement.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pxn {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "PXNH" in the database header tells our hives from other SQLite files.
constexpr qint64 kApplicationId = 0x50584E48;
constexpr const char* kSetApplicationId = "PRAGMA application_id = 1347964488";
static_assert(kApplicationId == 1347964488);

constexpr int kBusyTimeoutMs = 2000;
// Upper bound on waiting for another process that holds the hive.
constexpr auto kRetryBound = 15s;

// Key paths and value names compare with NOCASE, which folds ASCII only.
constexpr const char* kSchema[] = {
    "PRAGMA user_version = 1",
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,"
    " parent TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS reg_keys_parent ON reg_keys(parent)",
    "CREATE TABLE IF NOT EXISTS reg_values("
    " key TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID",
};

void retryWhileBusy(const std::function<void()>& attempt)
{
    const auto deadline = Clock::now() + kRetryBound;
    for (;;) {
        try {
            attempt();
            return;
        } catch (const SqliteError& e) {
            if (!e.isBusy() || Clock::now() >= deadline)
                throw;
        }
        // A random pause keeps two waiting processes from retrying in step.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(1 + QRandomGenerator::global()->bounded(20)));
    }
}

// Serialises opening (checking, moving aside, creating the schema) between
// processes, so two clients starting together neither race to create the
// tables nor both "recover" the same file. Best effort: where the lock file
// cannot be made (a read-only folder) opening goes ahead unguarded.
class OpenLock
{
public:
    OpenLock(const QString& path, mode_t mode)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, mode);
        if (m_fd < 0)
            return;
        const auto deadline = Clock::now() + kRetryBound;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(5ms);
        }
    }
    ~OpenLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenLock(const OpenLock&) = delete;
    OpenLock& operator=(const OpenLock&) = delete;

private:
    int m_fd = -1;
};

void makeFolders(const QString& dir, mode_t mode)
{
    QString path;
    for (const QString& part : dir.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        // Failures show up when the database is opened.
        ::mkdir(QFile::encodeName(path).constData(), mode);
    }
}

// SQLite would create the file with the process umask; make it ourselves
// first so a private hive is never readable by others, not even briefly.
void createFile(const QByteArray& path, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
        ::close(fd);
}

qint64 queryNumber(sqlite3* db, const char* sql)
{
    SqliteStatement statement(db, sql);
    return statement.next() ? statement.integer(0) : 0;
}

void execute(sqlite3* db, const char* sql)
{
    SqliteStatement(db, sql).run();
}

void rollback(sqlite3* db)
{
    if (sqlite3_get_autocommit(db))
        return;
    try {
        execute(db, "ROLLBACK");
    } catch (const SqliteError&) {
        // SQLite has rolled back already when a statement failed that badly.
    }
}

// The full check: the quick one passes files whose free-page list is broken,
// which the first write then finds. A hive is small, so it costs little.
void checkIntegrity(sqlite3* db)
{
    SqliteStatement check(db, "PRAGMA integrity_check(1)");
    if (!check.next() || check.text(0) != u"ok")
        throw SqliteError(SQLITE_CORRUPT, "settings database failed its integrity check");
}

QStringList schemaOf(sqlite3* db)
{
    SqliteStatement query(db,
                          "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '')"
                          " FROM sqlite_master ORDER BY type, name");
    QStringList schema;
    while (query.next())
        schema.append(query.text(0));
    return schema;
}

// The tables and indexes exactly as a fresh hive has them. A file whose
// schema differs (edited, or damaged where the page checks do not look)
// would fail every later statement, and would never be replaced.
void checkSchema(sqlite3* db)
{
    static const QStringList expected = [] {
        sqlite3* fresh = nullptr;
        sqlite3_open_v2(":memory:", &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const char* sql : kSchema)
            execute(fresh, sql);
        const QStringList schema = schemaOf(fresh);
        sqlite3_close_v2(fresh);
        return schema;
    }();
    const QStringList actual = schemaOf(db);
    if (!actual.isEmpty() && actual != expected)
        throw SqliteError(SQLITE_CORRUPT, "settings database has tables this program did not make");
}

// A check that SQLite cannot even run on the file (an index that names an
// unknown collation, a file format it does not support, a schema whose sizes
// make it run out of memory or exceed its limits) finds the file unusable just
// the same. A hive is small: whatever fails in its check is the file's doing,
// except a lock held by another program, a missing right, and the disk itself.
void asDamage(const std::function<void()>& check)
{
    try {
        check();
    } catch (const SqliteError& e) {
        const int primary = e.code() & 0xff;
        if (e.isBusy() || e.isAccessProblem() || primary == SQLITE_IOERR ||
            primary == SQLITE_FULL || primary == SQLITE_INTERRUPT)
            throw;
        throw SqliteError(SQLITE_CORRUPT,
                          std::string("settings database cannot be checked: ") + e.what());
    }
}

void checkSoundness(sqlite3* db)
{
    checkSchema(db);
    checkIntegrity(db);
}

void checkIsHive(sqlite3* db)
{
    if (queryNumber(db, "PRAGMA application_id") != kApplicationId)
        throw SqliteError(SQLITE_NOTADB, "settings database holds another program's data");
}

void setUpWritable(sqlite3* db)
{
    if (sqlite3_db_readonly(db, "main") == 1)
        throw SqliteError(SQLITE_READONLY, "settings database is read-only");
    // Nothing is written until the file has proved to be a sound hive, so a
    // file moved aside keeps its bytes; that includes the checkpoint SQLite
    // would otherwise run into it on closing.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    asDamage([db] {
        const qint64 id = queryNumber(db, "PRAGMA application_id");
        if (id != kApplicationId &&
            (id != 0 || queryNumber(db, "SELECT count(*) FROM sqlite_master") != 0))
            throw SqliteError(SQLITE_NOTADB, "settings database holds another program's data");
        checkSoundness(db);
    });
    // Opened for writing, yet read-only once its header was read: the header names a
    // format SQLite only reads, which is the file's doing.
    if (sqlite3_db_readonly(db, "main") == 1)
        throw SqliteError(SQLITE_CORRUPT, "settings database is in a format SQLite only reads");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    // WAL with a sync on every commit: a write is atomic and survives a crash
    // once setValue returns, and readers never block a writer.
    execute(db, "PRAGMA journal_mode = WAL");
    execute(db, "PRAGMA synchronous = FULL");
    execute(db, "BEGIN IMMEDIATE");
    try {
        if (queryNumber(db, "PRAGMA application_id") == 0)
            execute(db, kSetApplicationId);
        for (const char* sql : kSchema)
            execute(db, sql);
        execute(db, "COMMIT");
    } catch (...) {
        rollback(db);
        throw;
    }
}

} // namespace

SqliteHive::SqliteHive(const QString& path, mode_t fileMode)
    : m_path(QFileInfo(path).absoluteFilePath()), m_fileMode(fileMode)
{
}

SqliteHive::~SqliteHive()
{
    close();
}

void SqliteHive::read(const Work& work)
{
    run(false, work);
}

void SqliteHive::write(const Work& work)
{
    run(true, work);
}

QStringList SqliteHive::takeMovedAside()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_movedAside, {});
}

void SqliteHive::run(bool write, const Work& work)
{
    std::lock_guard lock(m_mutex);
    try {
        if (!m_db)
            open();
        transact(write, work);
    } catch (const SqliteError& e) {
        if (!e.isDamage() || !m_db)
            throw;
        // Damage the checks at opening did not find: the file goes aside now, as
        // it is (closing must not merge the log into it first), so that a later
        // open does not take it again, and a write is made in the fresh hive.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        close();
        {
            const OpenLock openLock(m_path + QStringLiteral(".lock"), m_fileMode);
            moveAside();
        }
        if (!write)
            throw;
        open();
        transact(write, work);
    }
}

void SqliteHive::transact(bool write, const Work& work)
{
    sqlite3* db = m_db;
    retryWhileBusy([&] {
        // IMMEDIATE takes the write lock up front, where the busy handler
        // can wait for it; upgrading a read transaction later cannot wait.
        execute(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            work(db);
            execute(db, "COMMIT");
        } catch (...) {
            rollback(db);
            throw;
        }
    });
}

void SqliteHive::open()
{
    const QFileInfo info(m_path);
    makeFolders(info.absolutePath(), (m_fileMode & 0077) != 0 ? 0755 : 0700);
    const OpenLock lock(m_path + QStringLiteral(".lock"), m_fileMode);
    const QByteArray name = QFile::encodeName(m_path);

    for (int attempt = 0;; ++attempt) {
        createFile(name, m_fileMode);
        sqlite3* db = nullptr;
        try {
            db = openConnection(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            retryWhileBusy([db] { setUpWritable(db); });
            m_db = db;
            return;
        } catch (const SqliteError& e) {
            sqlite3_close_v2(db);
            if (e.isDamage() && attempt == 0) {
                moveAside();
                continue;
            }
            if (!e.isAccessProblem())
                throw;
        }
        break;
    }

    // A hive we may read but not write, e.g. in a read-only folder where the
    // WAL files cannot be made: read the file as it stands.
    QUrl url = QUrl::fromLocalFile(m_path);
    url.setQuery(QStringLiteral("immutable=1"));
    sqlite3* db = openConnection(url.toEncoded(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    try {
        asDamage([db] {
            checkIsHive(db);
            checkSoundness(db);
        });
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    m_db = db;
}

void SqliteHive::close()
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3* SqliteHive::openConnection(const QByteArray& name, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw SqliteError(rc,
                          "cannot open settings database " + m_path.toStdString() + ": " + message);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

void SqliteHive::moveAside()
{
    static const char* const companions[] = {"-wal", "-shm", "-journal"};
    const QString base = m_path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz");
    QString target = base;
    const auto taken = [](const QString& t) {
        if (QFileInfo::exists(t))
            return true;
        for (const char* companion : companions) {
            if (QFileInfo::exists(t + QLatin1String(companion)))
                return true;
        }
        return false;
    };
    for (int n = 2; taken(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);

    if (!QFile::rename(m_path, target))
        throw RegistryError("settings database " + m_path.toStdString() +
                            " is damaged and cannot be moved aside");
    // The companions keep the same suffix, so SQLite still pairs them with
    // the moved file if anyone wants to look inside it.
    for (const char* companion : companions) {
        const QString from = m_path + QLatin1String(companion);
        if (QFileInfo::exists(from))
            QFile::rename(from, target + QLatin1String(companion));
    }
    qCWarning(lcPlatform).noquote() << "Settings file" << m_path << "was damaged; kept it as"
                                    << target << "and started a fresh one";
    m_movedAside.append(target);
}

} // namespace pxn
