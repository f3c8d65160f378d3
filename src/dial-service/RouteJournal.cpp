/*
 * Keeps a log of route changes on disk, from which the routes still in place can be worked out.
 * added and removed append one signed line each, load replays the lines into counts, and rewrite
 * puts a compact file in place and resets the line count that wantsRewrite looks at. A failed
 * write is only logged: the callers are not told.
 */
#include "dial-service/RouteJournal.h"

#include "dial-protocol/NetMessages.h"
#include "dial-service/ServiceLog.h"

#include <QFile>
#include <QSaveFile>
#include <QtDebug>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace pxn::dial {

namespace {

// This text is a route's identity in the file: a "-" line cancels a "+" line only when their bytes
// are the same. load reads it back under the same key "r".
QByteArray rowText(const RouteRow& row)
{
    Message m;
    putRoute(m, "r", row);
    return m.value("r");
}

} // namespace

RouteJournal::RouteJournal(QString path) : m_path(std::move(path)) {}

RouteJournal::~RouteJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<RouteRow> RouteJournal::load() const
{
    QFile file(m_path);
    QList<RouteRow> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // each route's text counted up and down, in the order first added
    std::map<QByteArray, int> count;
    QList<QByteArray> order;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.size() < 3 || line[1] != ' ' || (line[0] != '+' && line[0] != '-'))
            continue;
        const QByteArray text = line.mid(2);
        int& n = count[text];
        // The lines "+ A", "+ A", "- A" leave the count of A at 1, so A is returned once. A "-"
        // with nothing to cancel is ignored, so a count never falls below zero.
        if (line[0] == '+' && n++ == 0)
            order << text;
        else if (line[0] == '-' && n > 0)
            --n;
    }
    for (const QByteArray& text : order) {
        int& n = count[text];
        Message m{"", {{"r", text}}};
        RouteRow row;
        // "+ A", "- A", "+ A" puts A into order twice, but n refers to the shared count: the first
        // visit brings it to 0 and the second adds nothing. Text that takeRoute refuses is left
        // out.
        for (; n > 0 && takeRoute(m, "r", &row); --n)
            rows.append(row);
    }
    return rows;
}

void RouteJournal::added(const RouteRow& row)
{
    append('+', row);
}

void RouteJournal::removed(const RouteRow& row)
{
    append('-', row);
}

void RouteJournal::append(char sign, const RouteRow& row)
{
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            qCWarning(lcDialService).noquote() << "cannot record the routes in" << m_path;
            return;
        }
    }
    const QByteArray line = QByteArray(1, sign) + ' ' + rowText(row) + '\n';
    if (::write(m_fd, line.constData(), std::size_t(line.size())) != ssize_t(line.size()))
        qCWarning(lcDialService).noquote() << "cannot record a route in" << m_path;
    ++m_lines;
}

void RouteJournal::rewrite(const QList<RouteRow>& rows)
{
    // commit below puts a new file under the path, and a descriptor kept open would go on
    // appending to the old one. The next append opens the path again.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lines = 0;
    if (rows.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QByteArray text;
    for (const RouteRow& row : rows)
        text += "+ " + rowText(row) + '\n';
    QSaveFile file(m_path);
    // The mode is set before commit gives the file its real name, and a failure before that leaves
    // the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0 ||
        file.write(text) != text.size() || !file.commit())
        qCWarning(lcDialService).noquote()
            << "cannot record the routes in" << m_path << file.errorString();
    m_lines = rows.size();
}

} // namespace pxn::dial
