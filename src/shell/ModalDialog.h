#pragma once

#include <QDialog>
#include <QPointer>

namespace pxn {

struct AppContext;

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
