#pragma once

#include <QString>

class QWidget;

namespace pxn {

enum class MessageIcon { None, Information, Question, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest
{
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

// Every message box of the program goes through here, so tests can script
// the answers and see what was shown.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(QWidget* owner, const MessageRequest& request) = 0;

    // An information box: the text and an OK button.
    void information(QWidget* owner, const QString& caption, const QString& text)
    {
        show(owner, {caption, text, MessageIcon::Information, MessageButtons::Ok});
    }
};

} // namespace pxn
