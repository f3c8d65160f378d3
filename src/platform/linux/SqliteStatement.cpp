/*
 * Runs one SQL statement through SQLite's C interface and turns a failed prepare, bind or step
 * into a thrown SqliteError. The constructor prepares the statement, bind() fills its parameters
 * and returns the statement so that calls can be chained, and next() or run() steps it. The column
 * readers apply to the row on which the last next() returned true.
 */
#include "platform/linux/SqliteStatement.h"

#include <sqlite3.h>

namespace pxn {

SqliteError::SqliteError(int code, const std::string& what) : RegistryError(what), m_code(code) {}

bool SqliteError::isBusy() const
{
    // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    const int primary = m_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SqliteError::isDamage() const
{
    const int primary = m_code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SqliteError::isAccessProblem() const
{
    const int primary = m_code & 0xff;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM ||
           primary == SQLITE_AUTH;
}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : m_db(db)
{
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone once this method returns.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), quint64(utf8.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 number)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, number);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc);
}

void SqliteStatement::run()
{
    while (next()) {
    }
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool SqliteStatement::isInteger(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its size, since fetching may convert the value to UTF-8 and
    // change the byte count.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QString::fromUtf8(data, size);
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

void SqliteStatement::fail(int code) const
{
    throw SqliteError(code, std::string("settings database: ") + sqlite3_errstr(code) + " (" +
                                sqlite3_errmsg(m_db) + ")");
}

} // namespace pxn
