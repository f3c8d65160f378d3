#include "app/Startup.h"

#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm4.h"
#include "account/TForm6.h"
#include "app/Tfrmmain.h"
#include "lines/TForm1.h"
#include "shell/AppContext.h"
#include "shell/Istrings.h"
#include "shell/LanguageTables.h"
#include "shell/LogCategories.h"
#include "supervision/TForm7.h"

#include <QApplication>

namespace pxn {

void applySavedLanguage(AppContext& context, QWidget* mainWindow)
{
    try {
        strings4 reg(context.registry);
        reg.SetRoot(RegistryHive::CurrentUser);
        reg.OpenKey(QStringLiteral("Software\\pxnvpnclient"), false);
        reg.SelectValue(QStringLiteral("savelang"));
        const QString saved = reg.ReadText(false);
        bool isNumber = false;
        const int index = saved.toInt(&isNumber);
        if (isNumber)
            applyLanguageChoice(context, index, nullptr, mainWindow);
    } catch (const RegistryError& e) {
        qCInfo(lcShell) << "the saved language was not applied:" << e.what();
    }
}

void bringClientToFront()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<Tfrmmain*>(w))
            main->bringToFront();
    }
}

int runClient(AppContext& context, const std::function<void()>& afterSettingsLoaded)
{
    // the program ends only through the main window's close sequence, not when
    // a dialog closes while the main window sits in the tray
    QApplication::setQuitOnLastWindowClosed(false);

    Tfrmmain main(context);
    if (!main.FormCreate())
        return 0;

    applySavedLanguage(context, &main);

    // created hidden; the menus show fresh instances of their own
    new TForm1(context, &main);
    new TForm2(context, &main);
    new TForm3(context, &main);
    new TForm4(context, &main);
    new TForm6(context, &main);
    // its creation loads the stored settings and registers the hot key
    new TForm7(context, &main);
    if (afterSettingsLoaded)
        afterSettingsLoaded();

    main.show();
    return QApplication::exec();
}

} // namespace pxn
