#pragma once

#include "UrlEncoded.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>

namespace pxn::sim {

// One request as it arrived, fields read in the code page.
struct JournalEntry
{
    qint64 seq = 0;
    QDateTime time;
    QString node;
    QString method;
    QString target; // the request target as sent, query included
    QString path;
    QString page; // page key, empty for an unknown path
    Fields query;
    Fields form;
    QString userAgent;
    QString contentType;
    QString remoteAddress;
    qint64 bodySize = 0;
    QString override; // kind of the override that answered, if any

    QJsonObject toJson() const;
};

// Every request the nodes received, readable by tests and optionally appended
// to a file as JSON lines. Thread-safe.
class Journal
{
public:
    // Throws std::runtime_error when the file cannot be opened for appending.
    explicit Journal(const QString& filePath = {});

    void record(JournalEntry entry);
    // Entries with a sequence number above `after`.
    QJsonArray toJson(qint64 after = 0) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<JournalEntry> m_entries;
    qint64 m_nextSeq = 1;
    QFile m_file;
};

} // namespace pxn::sim
