#pragma once

#include "platform/UrlOpener.h"
#include "shell/MessageBoxes.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace pxn::test {

// Message boxes that record what was shown and answer from a script (Ok, or
// the first button, when the script is empty). A hook may act while the box
// is "open", e.g. to check the state at that moment.
class RecordingMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer show(QWidget* owner, const MessageRequest& request) override;

    void setNextAnswers(std::deque<MessageAnswer> answers) { m_answers = std::move(answers); }
    std::function<void(const MessageRequest&)> onShow;

    QList<MessageRequest> shown;
    QStringList texts() const;

private:
    std::deque<MessageAnswer> m_answers;
};

// Records the addresses it was asked to open; refuses what the real one refuses.
class RecordingUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QString& url, QString* error = nullptr) override;
    QStringList opened;
    QStringList refused;
};

} // namespace pxn::test
