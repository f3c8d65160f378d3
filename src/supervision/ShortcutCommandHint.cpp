#include "supervision/ShortcutCommandHint.h"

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

ShortcutCommandHint::ShortcutCommandHint(QLabel* state)
    : QObject(state), m_state(state), m_copy(new QPushButton(state->parentWidget())),
      m_fullWidth(state->width())
{
    m_copy->setObjectName(QStringLiteral("copyshortcutcommand"));
    m_copy->setGeometry(state->x() + state->width() - kButtonWidth, state->y(), kButtonWidth, 24);
    m_copy->setVisible(false);
    connect(m_copy, &QPushButton::clicked, this,
            [] { QGuiApplication::clipboard()->setText(QString::fromLatin1(kCommand)); });
}

void ShortcutCommandHint::show(bool hotKeysWork, const QString& why, const Texts& texts)
{
    m_copy->setText(texts(kCopyCommand));
    m_copy->setVisible(!hotKeysWork);
    m_state->resize(hotKeysWork ? m_fullWidth : m_fullWidth - kButtonWidth - 4, m_state->height());
    const QString text = texts(kBindShortcut) + QString::fromLatin1(kCommand) + u'\n' +
                         texts(kHotKeyUnavailable) + why;
    m_state->setText(hotKeysWork ? QString() : text);
    // in full where the label is too small for it
    m_state->setToolTip(hotKeysWork ? QString() : text);
    m_state->setVisible(!hotKeysWork);
}

} // namespace pxn
