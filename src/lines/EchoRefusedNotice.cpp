#include "lines/EchoRefusedNotice.h"

#include "lines/LatencyMessages.h"
#include "shell/AppContext.h"
#include "shell/Tfrmmain.h"
#include "supervision/ControlHelpers.h"

#include <QLabel>

namespace pxn {

void showEchoRefused(const AppContext& context, Tfrmmain& window, const QString& reason)
{
    setFontColour(window.statuslabel, Qt::red);
    window.statuslabel->setText(context.texts()(kIcmpNotPermitted));
    window.statuslabel->setToolTip(reason);
}

} // namespace pxn
