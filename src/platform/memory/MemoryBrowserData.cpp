/*
 * Stands in for the browser data calls by recording each one and answering with a result set
 * beforehand. The three actions go through answer() under their own names, so setResult() must be
 * given exactly the same name to affect one of them.
 */
#include "platform/memory/MemoryBrowserData.h"

namespace pxn {

void MemoryBrowserData::setResult(const QString& call, BrowserDataResult result,
                                  const QString& reason)
{
    m_results.insert(call, {result, reason});
}

bool MemoryBrowserData::available(QString* why) const
{
    if (why && !m_unavailable.isEmpty())
        *why = m_unavailable;
    return m_unavailable.isEmpty();
}

BrowserDataResult MemoryBrowserData::endBrowserSession(QString* why)
{
    return answer(QStringLiteral("endBrowserSession"), why);
}

BrowserDataResult MemoryBrowserData::deleteCookies(QString* why)
{
    return answer(QStringLiteral("deleteCookies"), why);
}

BrowserDataResult MemoryBrowserData::deleteCache(QString* why)
{
    return answer(QStringLiteral("deleteCache"), why);
}

BrowserDataResult MemoryBrowserData::answer(const QString& call, QString* why)
{
    // Recorded before the availability check, so refused calls are listed as well.
    m_calls.append(call);
    if (!m_unavailable.isEmpty()) {
        if (why)
            *why = m_unavailable;
        return BrowserDataResult::Refused;
    }
    // A call with no result set gets a default-constructed Scripted.
    const Scripted scripted = m_results.value(call);
    if (why && scripted.result != BrowserDataResult::Done)
        *why = scripted.reason;
    return scripted.result;
}

} // namespace pxn
