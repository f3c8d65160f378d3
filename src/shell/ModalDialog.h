#pragma once

#include <QDialog>
#include <QPointer>

namespace pxn {

struct AppContext;

// A fixed border with a system menu and a close box only.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

// A dialog shown from a menu or button: a new instance, kept in the owner's
// slot while its modal loop runs, destroyed when it returns.
template <typename Dialog>
void showModalDialog(QPointer<QDialog>& slot, AppContext& context, QWidget* owner)
{
    QPointer<QDialog> dialog = new Dialog(context, owner);
    slot = dialog;
    dialog->exec();
    delete dialog.data(); // the dialog may already be gone with its owner
    slot.clear();
}

} // namespace pxn
