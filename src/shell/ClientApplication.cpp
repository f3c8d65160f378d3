/*
 * Catches what event handlers throw, logs it and passes it to a reporter, so that one failed
 * handler does not end the event loop.
 */
#include "shell/ClientApplication.h"

#include "shell/AppContext.h"
#include "shell/LogCategories.h"
#include "shell/MessageBoxes.h"

#include <QtGlobal>
#include <exception>

namespace pxn {

ClientApplication::ClientApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ClientApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        // An empty text stands for an exception without a message; report() and the box each put
        // their own words in its place.
        report({});
    }
    return false;
}

void ClientApplication::report(const QString& text)
{
    qCWarning(lcShell) << "a handler failed:"
                       << (text.isEmpty() ? QStringLiteral("(not a standard exception)") : text);
    // an error while the box of an earlier one is open is only logged
    if (!m_reporter || m_reporting)
        return;
    m_reporting = true;
    try {
        m_reporter(text);
    } catch (...) {
        qCInfo(lcShell) << "reporting the error failed:" << currentExceptionText();
    }
    // Reached after a throwing reporter too, since the catch above swallows the exception;
    // otherwise later errors would only be logged.
    m_reporting = false;
}

ClientApplication::ErrorReporter errorBoxReporter(AppContext& context)
{
    // The context is captured by reference and read at each error, so it must outlive the
    // reporter, and the caption and language are the current ones.
    return [&context](const QString& text) {
        const QString shown = text.isEmpty()
                                  ? context.texts()(QStringLiteral("程序发生了未知错误"),
                                                    QStringLiteral("An unknown error occurred"))
                                  : text;
        context.messageBoxes.show(
            QApplication::activeWindow(),
            {context.applicationTitle, shown, MessageIcon::Error, MessageButtons::Ok});
    };
}

} // namespace pxn
