#pragma once

#include "SimState.h"
#include "UrlEncoded.h"
#include "platform/CodePage.h"
#include "shell/ServiceSettings.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pxn::sim {

// host:port of each node, as clients reach them.
struct NodeAddresses
{
    QString directory;
    QString fallback;
    QString service;
    QString selfService;
};

// Which page a path names. key is the page without prefix, "pxn67", language
// suffix and extension ("usercheck", "user_self_new_save", "top", "logo");
// file is the last path component. Unknown paths have an empty key.
struct PageId
{
    QString key;
    QString file;
    Language language = Language::Simplified;
};
PageId identifyPage(const QString& path);

struct PageRequest
{
    QString node;
    QString method;
    QString path;
    Fields query;
    Fields form;
    QString remoteAddress;
};

struct PageAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType;
};

// The back end's pages: each request's normal answer, in the code page.
class PageHandlers
{
public:
    PageHandlers(SimState& state, const ServiceSettings& settings, NodeAddresses nodes);

    // Empty for a path that names no page.
    std::optional<PageAnswer> answer(const PageRequest& request) const;

    const CodePage& codePage() const { return m_codePage; }
    PageAnswer text(const QString& body) const;

    // "remaind day:N", "剩余天数:N" or "剩餘天數:N".
    static QString remainingDaysText(Language language, int days);

private:
    QString directoryAnswer(const PageRequest& request) const;
    QString loginAnswer(const PageRequest& request, Language language) const;
    QString catalogueAnswer(const PageRequest& request, Language language) const;
    QString dialAccountAnswer(const PageRequest& request) const;
    QString heartbeatAnswer(const PageRequest& request) const;
    QString expiryAnswer(const PageRequest& request, Language language) const;
    QString registrationAnswer(const PageRequest& request) const;
    QString topUpAnswer(const PageRequest& request) const;
    QString passwordAnswer(const PageRequest& request) const;
    QString expandNodes(QString text) const;
    QString twiceBase64(const QString& text) const;

    SimState& m_state;
    const ServiceSettings& m_settings;
    NodeAddresses m_nodes;
    CodePage m_codePage;
};

} // namespace pxn::sim
