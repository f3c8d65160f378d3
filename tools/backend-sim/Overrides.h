#pragma once

#include "PageHandlers.h"
#include "shell/CodePage.h"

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
    Invalid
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
    qint64 size = 8 * 1024 * 1024; // Oversize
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
