/*
 * Shows in a label how the hot key stands and, where the desktop gives no key, a command the user
 * can bind there, with a button that copies it. show chooses the text from the HotKey object, and
 * showText lays out label and button. The label needs its parent, position and width before the
 * constructor runs, since the button is placed from them once.
 */
#include "supervision/ShortcutCommandHint.h"

#include "platform/HotKey.h"
#include "shell/Language.h"
#include "supervision/SettingsMessages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace pxn {

namespace {

const MessageText kBindShortcut{QStringLiteral("请在桌面设置中为此命令绑定快捷键："),
                                QStringLiteral("Bind a desktop shortcut to: ")};
const MessageText kCopyCommand{QStringLiteral("复制"), QStringLiteral("Copy")};
constexpr int kButtonWidth = 56;

} // namespace

// The label owns this object and the label's parent owns the button, so neither needs deleting
// here.
ShortcutCommandHint::ShortcutCommandHint(QLabel* state)
    : QObject(state), m_state(state), m_copy(new QPushButton(state->parentWidget())),
      m_fullWidth(state->width())
{
    m_copy->setObjectName(QStringLiteral("copyshortcutcommand"));
    m_copy->setGeometry(state->x() + state->width() - kButtonWidth, state->y(), kButtonWidth, 24);
    m_copy->setVisible(false);
    // the desktop's description of a key is not markup
    m_state->setTextFormat(Qt::PlainText);
    connect(m_copy, &QPushButton::clicked, this,
            [] { QGuiApplication::clipboard()->setText(QString::fromLatin1(kCommand)); });
}

void ShortcutCommandHint::show(const HotKey* hotKey, const Texts& texts)
{
    m_copy->setText(texts(kCopyCommand));
    const QString command = texts(kBindShortcut) + QString::fromLatin1(kCommand) + u'\n';
    QString why;
    if (!hotKey || !hotKey->supported(&why)) {
        showText(command + texts(kHotKeyUnavailable) + why, true);
        return;
    }
    QString detail;
    switch (hotKey->binding(&detail)) {
    // A bound key without a description gives an empty text, which makes showText hide the label.
    case HotKeyResult::Ok:
        showText(detail.isEmpty() ? QString() : texts(kHotKeyBoundAs) + detail, false);
        return;
    case HotKeyResult::Pending:
        showText(texts(kHotKeyWaiting), false);
        return;
    default:
        // refused: the desktop's own shortcut to the command still works
        showText(command + texts(kHotKeyNotBound) + detail, true);
        return;
    }
}

void ShortcutCommandHint::showText(const QString& text, bool withCommand)
{
    m_copy->setVisible(withCommand);
    // Makes room for the button and a gap of 4: a label 400 wide shrinks to 340, and gets its full
    // width back when no command is shown.
    m_state->resize(withCommand ? m_fullWidth - kButtonWidth - 4 : m_fullWidth, m_state->height());
    m_state->setText(text);
    // in full where the label is too small for it
    m_state->setToolTip(text);
    m_state->setVisible(!text.isEmpty());
}

} // namespace pxn
