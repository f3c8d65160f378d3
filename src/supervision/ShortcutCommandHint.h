#pragma once

#include <QObject>

class QLabel;
class QPushButton;

namespace pxn {

class Texts;

// Where this desktop delivers no global hot key (Wayland), the settings
// dialog tells the user to bind a desktop shortcut to the line-change command
// and offers a button that copies it.
class ShortcutCommandHint final : public QObject
{
    Q_OBJECT
public:
    static inline const char* const kCommand = "pxnclient --next-line";

    // Beside the label that says why the hot key is unavailable.
    explicit ShortcutCommandHint(QLabel* state);

    // Shows the hint with the reason, or hides it where hot keys work.
    void show(bool hotKeysWork, const QString& why, const Texts& texts);

    QPushButton* copyButton() const { return m_copy; }

private:
    QLabel* m_state;
    QPushButton* m_copy;
    int m_fullWidth;
};

} // namespace pxn
