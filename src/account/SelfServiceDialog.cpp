/*
 * Carries the common part of the account dialogs, from layout to the handling of the answer. A
 * derived dialog builds its rows and buttons, checks its entries, calls submit() and passes the
 * result to report(). submit() sets m_submitting and disables the button, and only report() undoes
 * both, through endSubmission(). Every submit() therefore needs a report() after it, or the dialog
 * takes no further submission.
 */
#include "account/SelfServiceDialog.h"

#include "shell/AppContext.h"
#include "shell/MessageBoxes.h"
#include "shell/ServiceSettings.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace pxn {

namespace {

const QString kPagesPath = QStringLiteral("/sysadmin/useradmin/");

// Covers the codes up to the ordinary space. Wider blanks such as the no-break space (0xA0) or the
// ideographic space (0x3000) do not count and stay in the text.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

SelfServiceDialog::SelfServiceDialog(AppContext& context, Qt::WindowFlags flags, QWidget* parent)
    : QDialog(parent, flags), m_context(context)
{
    m_layout = new QVBoxLayout(this);
    // Keeps the dialog at its size hint: the user cannot resize it, and it adapts when captions of
    // another length are set.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_grid = new QGridLayout;
    m_grid->setColumnMinimumWidth(1, 200);
    m_layout->addLayout(m_grid);
}

// Blanks inside the text stay: "  ab c " has begin 2 and end 6, which gives "ab c". Both loops
// stop where begin meets end, so a text of blanks alone gives an empty string.
QString SelfServiceDialog::entry(const QLineEdit* edit)
{
    const QString text = edit->text();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Compares code ranges because QChar's own letter and digit tests would also accept other scripts,
// such as Chinese characters or full-width digits.
bool SelfServiceDialog::isAccountName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        const bool digit = u >= u'0' && u <= u'9';
        if (!letter && !digit)
            return false;
    }
    return true;
}

// Label and edit take the same grid row, and m_rows then moves on, so rows appear in the order of
// the calls. The dialog is the parent and owns both. No caption is set here; that is left to
// FormShow().
QLineEdit* SelfServiceDialog::addEntry(QLabel*& label, const char* editName, const char* labelName,
                                       bool masked)
{
    label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(labelName));
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(editName));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // Lets a shortcut letter in the label's caption move the focus to the edit.
    label->setBuddy(edit);
    m_grid->addWidget(label, m_rows, 0, Qt::AlignRight);
    m_grid->addWidget(edit, m_rows, 1);
    ++m_rows;
    return edit;
}

QLabel* SelfServiceDialog::addNote(const char* name)
{
    auto* note = new QLabel(this);
    note->setObjectName(QString::fromLatin1(name));
    note->setStyleSheet(QStringLiteral("color: red;"));
    m_grid->addWidget(note, m_rows, 1);
    ++m_rows;
    return note;
}

// Only cancel is connected here; the click on submit is left to the derived dialog. The button is
// also kept in m_submit, which submit() and endSubmission() need to switch it off and on.
void SelfServiceDialog::addButtons(QPushButton*& submit, QPushButton*& cancel)
{
    submit = new QPushButton(this);
    m_submit = submit;
    submit->setObjectName(QStringLiteral("sButton1"));
    submit->setDefault(true);
    cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("sButton2"));
    // Otherwise cancel would become the default button while it has the focus, and Enter would no
    // longer submit.
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(submit);
    row->addStretch();
    row->addWidget(cancel);
    row->addStretch();
    m_layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SelfServiceDialog::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centres the dialog on the free area of its screen: with 1920 by 1080 free and a dialog of
    // 400 by 300, the corner goes to 959 - 199 = 760 and 539 - 149 = 390.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

bool SelfServiceDialog::checkUserName(QLineEdit* edit)
{
    static const MessageText kEmptyUser{QStringLiteral("用户名不能为空"),
                                        QStringLiteral("The user name cannot be empty")};
    static const MessageText kBadUser{
        QStringLiteral("用户名只能为字母和数字或两者的组合"),
        QStringLiteral("User name can only be letters and numbers or a combination of the two")};
    const QString user = entry(edit);
    // Has to come before isAccountName(), which also refuses an empty name and would bring up the
    // message about letters and digits.
    if (user.isEmpty()) {
        warn(kEmptyUser, edit);
        return false;
    }
    if (!isAccountName(user)) {
        warn(kBadUser, edit);
        return false;
    }
    return true;
}

void SelfServiceDialog::warn(const MessageText& text, QLineEdit* edit)
{
    m_context.messageBoxes.show(this, {m_context.applicationTitle, m_context.texts()(text),
                                       MessageIcon::Warning, MessageButtons::Ok});
    if (edit)
        edit->setFocus();
}

// A pageUrl that is set is used as it stands, and pageFile is then ignored. A failed request and
// an empty body both return an empty string, so the caller cannot tell them apart.
QString SelfServiceDialog::submit(const QString& pageUrl, const QString& pageFile,
                                  const FormFields& fields)
{
    const QString url = pageUrl.isEmpty()
                            ? serviceUrl(m_context.settings.selfServiceHost, kPagesPath + pageFile)
                            : pageUrl;
    // Clicks queued while the request blocks reach the dialog in the message
    // pass below: with the button disabled they start no second submission.
    m_submitting = true;
    if (m_submit)
        m_submit->setEnabled(false);
    // every submission is a request of its own, with no state kept between them
    const HttpReply reply = m_context.http.postForm(url, fields, HttpClient::kPostTimeoutMs);
    QCoreApplication::processEvents();
    return reply.ok ? reply.body : QString();
}

// Answers must match a row exactly, and the first matching row wins. An empty string from a failed
// submit() gets the otherwise message unless a row lists it.
void SelfServiceDialog::report(const QString& answer, std::initializer_list<AnswerRow> rows,
                               const MessageText& otherwise)
{
    for (const AnswerRow& row : rows) {
        if (answer != row.answer)
            continue;
        warn(row.message);
        // Runs after the message and before accept(), so the dialog is ready for another
        // submission whether it closes or stays open.
        endSubmission();
        if (row.closes)
            accept();
        return;
    }
    warn(otherwise);
    endSubmission();
}

void SelfServiceDialog::endSubmission()
{
    m_submitting = false;
    if (m_submit)
        m_submit->setEnabled(true);
}

} // namespace pxn
