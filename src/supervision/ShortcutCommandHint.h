#pragma once

#include <QObject>

class QLabel;
class QPushButton;

namespace pxn {

class HotKey;
class Texts;

// Where this desktop delivers no global hot key (Wayland without the
// global-shortcuts portal, or a key the desktop refused), the settings dialog
// tells the user to bind a desktop shortcut to the line-change command and
// offers a button that copies it. Where the desktop binds the key itself, it
// shows that it is waiting for the desktop, then the key the desktop bound.
class ShortcutCommandHint final : public QObject
{
    Q_OBJECT
public:
    static inline const char* const kCommand = "pxnclient --next-line";

    // Beside the label that says why the hot key is unavailable.
    explicit ShortcutCommandHint(QLabel* state);

    // Shows how the hot keys stand; hidden where they work as asked.
    void show(const HotKey* hotKey, const Texts& texts);

    QPushButton* copyButton() const { return m_copy; }

private:
    void showText(const QString& text, bool withCommand);

    QLabel* m_state;
    QPushButton* m_copy;
    int m_fullWidth;
};

} // namespace pxn
