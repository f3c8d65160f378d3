/*
 * Shows the notice that a newer client exists and records what the user decides. The constructor
 * lays out fixed controls with the Chinese texts, and each show replaces them with those of the
 * current language. The download button opens the update address and leaves "2" in the shared
 * state, where btn_loginClick looks once the prompt is closed.
 */
#include "account/TForm6.h"

#include "platform/UrlOpener.h"
#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

#include <QLabel>
#include <QPushButton>

namespace pxn {

namespace {

const MessageText kCaption{QStringLiteral("软件更新"), QStringLiteral("Update")};
const MessageText kNotice{
    QStringLiteral("已经有新版，请立即下载更新，否则可能无法使用"),
    QStringLiteral("There have been updated version, the old version may not be available, we "
                   "strongly recommend that you download the latest version")};
const MessageText kDownload{QStringLiteral("立即下载"), QStringLiteral("Download")};
const MessageText kLater{QStringLiteral("下次再说"), QStringLiteral("Cancel")};

} // namespace

// The Chinese texts set here are placeholders until showEvent calls FormShow, which picks the
// language in force at that moment.
TForm6::TForm6(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags), m_context(context)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(kCaption.simplified);
    setFixedSize(379, 94);

    sLabel1 = new QLabel(kNotice.simplified, this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    // three lines of the English notice, clear of the buttons
    sLabel1->setGeometry(8, 10, 363, 48);
    // Without wrapping the notice would be a single line, far wider than the 363 pixels given to
    // the label.
    sLabel1->setWordWrap(true);
    sLabel1->setStyleSheet(QStringLiteral("color: red;"));

    sButton1 = new QPushButton(kDownload.simplified, this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setGeometry(48, 60, 80, 25);
    sButton2 = new QPushButton(kLater.simplified, this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton2->setGeometry(253, 60, 80, 25);

    connect(sButton1, &QPushButton::clicked, this, &TForm6::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm6::sButton2Click);
}

void TForm6::showEvent(QShowEvent* event)
{
    // Texts are set before the base class handles the event, so the dialog does not appear in the
    // wrong language first.
    FormShow();
    QDialog::showEvent(event);
}

void TForm6::FormShow()
{
    const Texts tr = m_context.texts();
    setWindowTitle(tr(kCaption));
    sLabel1->setText(tr(kNotice));
    sButton1->setText(tr(kDownload));
    sButton2->setText(tr(kLater));
}

void TForm6::sButton1Click()
{
    // only a web address from the back end is handed to the browser
    m_context.urlOpener.openUrl(m_context.state.UpdateUrl);
    // The login reads this after the prompt has closed, so it must be set before close().
    m_context.state.UpdateChoice = QStringLiteral("2");
    close();
}

// Closes without writing to the state; btn_loginClick reads UpdateChoice as it stands afterwards.
void TForm6::sButton2Click()
{
    close();
}

} // namespace pxn
