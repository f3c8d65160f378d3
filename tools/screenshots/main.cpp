// Pictures of the login dialog and the main window in each language, taken
// from the real windows against a back end (the simulator in
// scripts/screenshots.sh).
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "platform/UrlOpener.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxUserIdentity.h"
#include "platform/linux/OpenccCharMapper.h"
#include "platform/memory/MemoryRegistry.h"
#include "platform/memory/MemorySystemServices.h"
#include "platform/sim/SimRas.h"
#include "shell/AppContext.h"
#include "shell/ClientLook.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QComboBox>

#include <cstdio>

namespace {

// Nothing here may wait for a person.
class SilentMessageBoxes final : public pxn::MessageBoxes
{
public:
    // Logs the text and answers Ok whatever was asked, so no modal dialog can halt the run; the
    // log shows what a user would have been told.
    pxn::MessageAnswer show(QWidget*, const pxn::MessageRequest& r) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return pxn::MessageAnswer::Ok;
    }
};

// Reports failure for every address and opens nothing.
class NoBrowser final : public pxn::UrlOpener
{
public:
    bool openUrl(const QString&, QString*) override { return false; }
};

// Keeps the event loop turning for at least ms milliseconds, so timers, network replies and
// repaints go on, which a plain sleep would hold up. Each pass handles events for up to about 50
// ms, so the wait can run slightly over.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool save(QWidget& window, const QString& path)
{
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    pxn::applyClientLook();
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: pxn-screenshots SERVICE_CONFIG OUT_DIR\n");
        return 2;
    }
    const pxn::ServiceSettings settings = pxn::ServiceSettings::load(args.at(1));
    const QDir out(args.at(2));
    QDir().mkpath(out.path());
    const pxn::OpenccCharMapper mapper;
    const char* names[] = {"simplified", "english", "traditional"};
    // A failed save clears this and the remaining pictures are still taken; a failed login ends
    // the run at once.
    bool ok = true;

    // Each language gets its own state, registry and key folder, so no login or setting carries
    // over from the one before. The windows are declared last and therefore destroyed first, while
    // the context and the services are still there.
    for (int language = 0; language < 3; ++language) {
        pxn::ClientState state;
        pxn::MemoryRegistry registry;
        pxn::HttpClient http(pxn::HttpClient::Options{settings.codePage});
        SilentMessageBoxes boxes;
        NoBrowser browser;
        QTemporaryDir keys;
        pxn::KeyFileSecretProtector secrets(keys.filePath(QStringLiteral("key")));
        pxn::SystemClock clock;
        pxn::SimRas ras;
        pxn::LinuxIcmpEcho icmp;
        pxn::LinuxUserIdentity identity;
        pxn::MemorySystemServices services;
        pxn::AppContext context{state, settings, registry, http, mapper, boxes, browser, secrets, clock, ras, icmp, identity,
                                services, [](int) {}};

        pxn::Tfrmmain main(context);
        pxn::Tfrmlogin login(context, &main);
        login.lang->setCurrentIndex(language);
        // setCurrentIndex sends no change signal when the index is already current, as can be the
        // case for 0, so the handler is called directly.
        login.langChange();
        login.show();
        settle(1500);
        ok &= save(login, out.filePath(QStringLiteral("login-%1.png").arg(QLatin1String(names[language]))));

        // The back end named by the service config must know this account, or the run ends with
        // code 1.
        login.edt_user->setText(QStringLiteral("demo"));
        login.edt_pass->setText(QStringLiteral("demo123"));
        login.btn_loginClick();
        login.hide();
        // Read straight after the click with no settle() between, so the login has to finish
        // within btn_loginClick().
        if (!state.LoggedIn) {
            std::fprintf(stderr, "the login failed\n");
            return 1;
        }
        main.show();
        settle(3500); // first-show work after one second, then the pages
        ok &= save(main, out.filePath(QStringLiteral("main-%1.png").arg(QLatin1String(names[language]))));
        main.hide();
    }
    return ok ? 0 : 1;
}
