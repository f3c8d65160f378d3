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
#include "shell/MessageBoxes.h"
#include "supervision/TForm7.h"

#include <QApplication>

namespace pxn {

namespace {

const MessageText kSettingsMovedAside{
    QStringLiteral("设置文件已损坏，已另存为：\n%1\n程序改用新的设置。"),
    QStringLiteral("The settings file was damaged and has been kept as:\n%1\nThe program "
                   "uses fresh settings.")};

} // namespace

void reportMovedAsideSettings(AppContext& context, QWidget* owner)
{
    for (const RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        try {
            (void)context.registry.keyExists(hive, QStringLiteral("Software"));
        } catch (const RegistryError& e) {
            qCInfo(lcShell) << "a settings hive cannot be opened:" << e.what();
        }
    }
    const QStringList kept = context.registry.takeMovedAside();
    if (kept.isEmpty())
        return;
    context.messageBoxes.show(owner, {context.applicationTitle,
                                      context.texts()(kSettingsMovedAside).arg(kept.join(u'\n')),
                                      MessageIcon::Warning, MessageButtons::Ok});
}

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
    // before the login, whose saved entries went with a damaged file
    reportMovedAsideSettings(context, &main);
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
