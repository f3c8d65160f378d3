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

    // Every call refused with this reason, as for a process acting for another user.
    void setUnavailable(const QString& reason) { m_unavailable = reason; }
    bool available(QString* why = nullptr) const override;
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
    QString m_unavailable;
};

} // namespace pxn
