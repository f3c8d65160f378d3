/*
 * Stands in for the desktop's message boxes and URL opener, recording each request and answering
 * at once without a user.
 */
#include "support/FakeDesktop.h"

namespace pxn::test {

MessageAnswer RecordingMessageBoxes::show(QWidget*, const MessageRequest& request)
{
    // Recorded before the hook runs, so the hook already finds the request in shown.
    shown.append(request);
    if (onShow)
        onShow(request);
    if (!m_answers.empty()) {
        // Scripted answers are used in order and are not checked against the buttons offered.
        const MessageAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    switch (request.buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Yes;
    case MessageButtons::RetryCancel:
        return MessageAnswer::Retry;
    default:
        return MessageAnswer::Ok;
    }
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList out;
    for (const MessageRequest& r : shown)
        out << r.text;
    return out;
}

bool RecordingUrlOpener::openUrl(const QString& url, QString* error)
{
    if (!isWebAddress(url)) {
        refused << url;
        if (error)
            *error = QStringLiteral("refused");
        return false;
    }
    opened << url;
    return true;
}

} // namespace pxn::test
