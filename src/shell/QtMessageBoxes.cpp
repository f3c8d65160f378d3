/*
 * Shows message requests with QMessageBox: icon and button set are mapped to Qt's values, the box
 * runs modally, and the pressed button is mapped back to a MessageAnswer.
 */
#include "shell/QtMessageBoxes.h"

#include <QMessageBox>

namespace pxn {

namespace {

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // Reached only by a value outside the enumeration; the box still gets a button to close it
    // with.
    return QMessageBox::Ok;
}

MessageAnswer fromQt(int button, MessageButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Retry:
        return MessageAnswer::Retry;
    // The Cancel button has no case of its own and lands here too: the three sets that contain it
    // all answer Cancel.
    default:
        // the close box answers like the box's escape button
        return buttons == MessageButtons::YesNo ? MessageAnswer::No
               : buttons == MessageButtons::Ok  ? MessageAnswer::Ok
                                                : MessageAnswer::Cancel;
    }
}

} // namespace

MessageAnswer QtMessageBoxes::show(QWidget* owner, const MessageRequest& request)
{
    // exec runs a nested event loop, so timers and other events are still handled while the box
    // waits for its answer. The button set goes along to fromQt to interpret a closed box.
    QMessageBox box(toQt(request.icon), request.caption, request.text, toQt(request.buttons), owner);
    return fromQt(box.exec(), request.buttons);
}

} // namespace pxn
