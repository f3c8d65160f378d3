/*
 * Writes the refusal into the status label in the current language and in red; nothing here turns
 * the colour back for later messages.
 */
#include "lines/EchoRefusedNotice.h"

#include "lines/LatencyMessages.h"
#include "shell/AppContext.h"
#include "shell/ControlHelpers.h"
#include "shell/MainControls.h"

#include <QLabel>

namespace pxn {

void showEchoRefused(const AppContext& context, MainControls& window, const QString& reason)
{
    setFontColour(window.statuslabel, Qt::red);
    window.statuslabel->setText(context.texts()(kIcmpNotPermitted));
    window.statuslabel->setToolTip(reason);
}

} // namespace pxn
