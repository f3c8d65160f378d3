#pragma once

#include "PageHandlers.h"
#include "platform/CodePage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace pxn::sim {

class OverrideError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class OverrideKind
{
    Body,
    Status,
    Delay,
    Drop,
    Empty,
    Oversize,
    Invalid,
    Random,  // "size" bytes of the upper half (0x80-0xFF), the same for the same size
    Recoded, // the normal answer, its text sent in UTF-8 instead of the code page
    Cut      // the normal answer's head, then the connection ends mid-body
};

// One scripted answer in place of a page's normal one.
struct Override
{
    int id = 0;
    QString page; // a page key ("usercheck"), a file ("usercheckpxn67_en.php"), a path, or "*"
    QString node; // empty: every node
    OverrideKind kind = OverrideKind::Body;
    QString body;                  // Body and Status: sent in the code page
    int status = 200;              // Body and Status
    int delayMs = 0;               // waited before any kind acts; Delay then answers normally
    qint64 size = 8 * 1024 * 1024; // Oversize; Random when given (default 64)
    int remaining = -1;            // uses left; -1: until removed

    // Keys: page, node, kind, body, status, delayMs, size, count, once.
    // Numbers may be given as texts, so query parameters map one to one.
    static Override fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool matches(const PageId& page, const QString& path, const QString& node) const;
};

QString kindName(OverrideKind kind);

// Bytes that are not valid in the code page (each decodes to U+FFFD).
QByteArray invalidBytes(const CodePage& codePage);

// Random bytes of the upper half, seeded by their count: no ASCII separator,
// host name or keyword can form in them by chance.
QByteArray randomBytes(qint64 size);

// The overrides in force, newest first; thread-safe.
class Overrides
{
public:
    int add(Override override);
    // The newest override for this request, with one use consumed.
    std::optional<Override> take(const PageId& page, const QString& path, const QString& node);
    bool remove(int id);
    void clear();
    QJsonArray toJson() const;

private:
    mutable std::mutex m_mutex;
    QList<Override> m_list;
    int m_nextId = 1;
};

} // namespace pxn::sim
