#pragma once

#include "shell/HttpClient.h"
#include "shell/Language.h"

#include <QDialog>
#include <initializer_list>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pxn {

struct AppContext;

// What the registration, top-up and password dialogs share: the entry
// rules, warning boxes with the focus on the edit concerned, the post to the
// back end's page (or to the self-service address before any login) and the
// report of its answer.
class SelfServiceDialog : public QDialog
{
    Q_OBJECT
public:
    // The text of an edit without leading and trailing blanks and control
    // characters.
    static QString entry(const QLineEdit* edit);
    // Not empty, ASCII letters and digits only.
    static bool isAccountName(const QString& name);

    // One row of a page's answer table; an answer not in the table gets the
    // table's last message.
    struct AnswerRow
    {
        QString answer;
        MessageText message;
        bool closes = false;
    };

protected:
    SelfServiceDialog(AppContext& context, Qt::WindowFlags flags, QWidget* parent);

    // The rows of labelled edits, the note and the two buttons.
    QLineEdit* addEntry(QLabel*& label, const char* editName, const char* labelName,
                        bool masked = false);
    QLabel* addNote(const char* name);
    void addButtons(QPushButton*& submit, QPushButton*& cancel);

    // Captions in the current language; run at every showing.
    virtual void FormShow() = 0;
    void showEvent(QShowEvent* event) override;

    // A warning box with the text; the focus goes to edit when there is one.
    void warn(const MessageText& text, QLineEdit* edit = nullptr);
    // The user-name checks the dialogs share: not empty, letters and digits
    // only. False after the warning.
    bool checkUserName(QLineEdit* edit);
    // Posts the fields to pageUrl, or to pageFile on the self-service address
    // when no login has set pageUrl. Empty when no answer came. The submit
    // button is disabled until the answer has been handled (endSubmission).
    QString submit(const QString& pageUrl, const QString& pageFile, const FormFields& fields);
    // Shows the answer's message and closes the dialog when its row says so.
    void report(const QString& answer, std::initializer_list<AnswerRow> rows,
                const MessageText& otherwise);

    // True while a submission waits for its answer: a click then does nothing.
    bool submitting() const { return m_submitting; }

    AppContext& m_context;

private:
    // Opens the dialog for the next submission once its answer was reported.
    void endSubmission();

    QPushButton* m_submit = nullptr;
    bool m_submitting = false;
    QVBoxLayout* m_layout = nullptr;
    QGridLayout* m_grid = nullptr;
    int m_rows = 0;
};

} // namespace pxn
