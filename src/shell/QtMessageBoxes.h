/*
 * Declares the message box implementation that shows its requests through Qt.
 */
#pragma once

#include "shell/MessageBoxes.h"

namespace pxn {

class QtMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer show(QWidget* owner, const MessageRequest& request) override;
};

} // namespace pxn
