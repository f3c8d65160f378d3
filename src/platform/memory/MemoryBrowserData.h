#pragma once

#include "platform/BrowserData.h"

#include <QHash>
#include <QStringList>

namespace pxn {

// Browser data for tests: records the calls in order ("endBrowserSession",
// "deleteCookies", "deleteCache") and answers what the test set for each.
class MemoryBrowserData : public BrowserData
{
public:
    void setResult(const QString& call, BrowserDataResult result, const QString& reason = {});

    BrowserDataResult endBrowserSession(QString* why = nullptr) override;
    BrowserDataResult deleteCookies(QString* why = nullptr) override;
    BrowserDataResult deleteCache(QString* why = nullptr) override;

    const QStringList& calls() const { return m_calls; }

private:
    BrowserDataResult answer(const QString& call, QString* why);

    struct Scripted
    {
        BrowserDataResult result = BrowserDataResult::Done;
        QString reason;
    };
    QHash<QString, Scripted> m_results;
    QStringList m_calls;
};

} // namespace pxn
