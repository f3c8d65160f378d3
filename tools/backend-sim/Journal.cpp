/*
 * Keeps received requests in memory in order of arrival and, if a file was named, appends each one
 * to it as a line of JSON. record numbers, stamps, writes and stores an entry; toJson hands back
 * those after a given number. One mutex guards counter, file and list, so all three agree on the
 * order.
 */
#include "Journal.h"

#include <QJsonDocument>
#include <stdexcept>

namespace pxn::sim {

using namespace Qt::StringLiterals;

namespace {

QJsonArray fieldsJson(const Fields& fields)
{
    // A list of name/value objects rather than one object, so that repeated names and the order of
    // the fields survive.
    QJsonArray out;
    for (const Field& f : fields)
        out.append(QJsonObject{{u"name"_s, f.name}, {u"value"_s, f.value}});
    return out;
}

} // namespace

QJsonObject JournalEntry::toJson() const
{
    QJsonObject o{{u"seq"_s, seq},
                  {u"time"_s, time.toString(Qt::ISODateWithMs)},
                  {u"node"_s, node},
                  {u"method"_s, method},
                  {u"target"_s, target},
                  {u"path"_s, path},
                  {u"page"_s, page},
                  {u"query"_s, fieldsJson(query)},
                  {u"form"_s, fieldsJson(form)},
                  {u"userAgent"_s, userAgent},
                  {u"contentType"_s, contentType},
                  {u"remoteAddress"_s, remoteAddress},
                  {u"bodySize"_s, bodySize}};
    if (!override.isEmpty())
        o.insert(u"override"_s, override);
    return o;
}

Journal::Journal(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    m_file.setFileName(filePath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(
            QString(filePath + u": cannot open the journal: "_s + m_file.errorString())
                .toStdString());
}

void Journal::record(JournalEntry entry)
{
    const std::lock_guard lock(m_mutex);
    entry.seq = m_nextSeq++;
    entry.time = QDateTime::currentDateTimeUtc();
    if (m_file.isOpen()) {
        m_file.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n');
        // Flushed per entry, so a reader of the file sees the request without waiting for the
        // journal to close.
        m_file.flush();
    }
    m_entries.append(std::move(entry));
}

QJsonArray Journal::toJson(qint64 after) const
{
    const std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const JournalEntry& e : m_entries) {
        if (e.seq > after)
            out.append(e.toJson());
    }
    return out;
}

void Journal::clear()
{
    const std::lock_guard lock(m_mutex);
    // m_nextSeq keeps counting: after entries 1 to 5 are cleared the next is 6, and a caller's
    // remembered `after` still works.
    m_entries.clear();
}

} // namespace pxn::sim
