#pragma once

#include <functional>

class QWidget;

namespace pxn {

struct AppContext;

// The program's start after the application object exists: the main window
// with its login, the saved language, the hidden windows, the message loop.
// afterSettingsLoaded runs once the start-up has loaded the stored settings,
// so a setting given for this run only can override them. Returns the
// process's exit code.
int runClient(AppContext& context, const std::function<void()>& afterSettingsLoaded = {});

// Applies the saved language choice (registry value savelang) to the main
// window; a value that cannot be applied is ignored.
void applySavedLanguage(AppContext& context, QWidget* mainWindow);

// Brings the running client to the front, as a second start of the program
// asks: the dialog open in front of it, or the main window restored from the
// tray or the task bar; a main window the login has not shown yet stays hidden.
void bringClientToFront();

// Opens both settings hives and, when a damaged one was moved aside and
// replaced by a fresh one, tells the user where the old file was kept; each
// file is told once.
void reportMovedAsideSettings(AppContext& context, QWidget* owner);

} // namespace pxn
