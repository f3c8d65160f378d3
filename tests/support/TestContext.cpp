/*
 * Wires the backends, fakes and settings of a window test into one AppContext. The initializers
 * run in the order of the header's declarations: the folder exists before the native backends take
 * its path, these before the references into them, and the context last.
 */
#include "support/TestContext.h"

namespace pxn::test {

TestContext::TestContext()
    : settings(ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"))),
      mapper(nativeMapper()), native(nativeBackends(dir.path())), secrets(*native.secrets),
      icmp(*native.icmp), portProbe(*native.portProbe), context{state,
                                                                settings,
                                                                registry,
                                                                http,
                                                                mapper,
                                                                messageBoxes,
                                                                urlOpener,
                                                                secrets,
                                                                clock,
                                                                ras,
                                                                icmp,
                                                                userIdentity,
                                                                systemServices,
                                                                [this](int code) {
                                                                    // Recorded instead of ending the process, so a test
                                                                    // can check the code afterwards; exitCode stays
                                                                    // empty until then.
                                                                    exitCode = code;
                                                                }}
{
    // The path gets its final slash here, since QTemporaryDir::path() has none.
    state.ProgramDir = dir.path() + QLatin1Char('/');
    context.hotKey = &hotKey;
    context.browserData = &browserData;
    context.portProbe = &portProbe;
    // the offscreen platform has no tray; the tests play a desktop with one
    context.systemTrayAvailable = [] {
        return true;
    };
    // waits of the window (the hang-up poll among them) move the dialer's time too
    clock.setOnAdvance([sim = simClock](qint64 ms) { sim->advance(ms); });
}

} // namespace pxn::test
