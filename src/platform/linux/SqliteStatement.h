#pragma once

#include "platform/Registry.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace pxn {

// A failed SQLite call with its result code, so callers can tell a busy
// database (worth another try) from a damaged one.
class SqliteError : public RegistryError
{
public:
    SqliteError(int code, const std::string& what);

    int code() const { return m_code; }
    bool isBusy() const;
    // The file is damaged or is not a database at all.
    bool isDamage() const;
    // The file or its folder cannot be written or created.
    bool isAccessProblem() const;

private:
    int m_code;
};

// One prepared statement. Data goes in only through bound parameters; the
// SQL text is always a constant of the program.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bind(int index, qint64 number);

    // Steps once: true when a row is ready to read.
    bool next();
    // Steps to the end, for statements that return no rows.
    void run();

    bool isNull(int column) const;
    bool isInteger(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;

private:
    [[noreturn]] void fail(int code) const;

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace pxn
