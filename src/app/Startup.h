#pragma once

class QWidget;

namespace pxn {

struct AppContext;

// The program's start after the application object exists: the main window
// with its login, the saved language, the hidden windows, the message loop.
// Returns the process's exit code.
int runClient(AppContext& context);

// Applies the saved language choice (registry value savelang) to the main
// window; a value that cannot be applied is ignored.
void applySavedLanguage(AppContext& context, QWidget* mainWindow);

} // namespace pxn
