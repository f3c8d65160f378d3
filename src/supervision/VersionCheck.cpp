/*
 * Each timer tick compares the announced version with one fixed string and shows a balloon on an
 * exact match.
 */
#include "supervision/VersionCheck.h"

#include "shell/AppContext.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "supervision/CheckMessages.h"

#include <QTimer>

namespace pxn {

void VersionCheck::vercheckTimer()
{
    ClientState& state = m_context.state;
    if (state.VersionNoticeCount > 1) {
        m_window.vercheck->stop();
        return;
    }
    if (state.LatestVersion == QLatin1String(kNewerVersion)) {
        const Texts texts = m_context.texts();
        m_ops.showBalloon(texts(kUpdateBalloonTitle), texts(kUpdateBalloonText));
    }
    // Counts ticks without a balloon too, so the limit is on ticks.
    ++state.VersionNoticeCount;
}

} // namespace pxn
