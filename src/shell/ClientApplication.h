#pragma once

#include <QApplication>
#include <functional>

namespace pxn {

struct AppContext;

// The application object of the client. An exception that a handler does not
// catch ends that handler only: it is reported (a message box in the running
// program) and the event loop goes on.
class ClientApplication final : public QApplication
{
public:
    ClientApplication(int& argc, char** argv);

    // Told the error's text; without a reporter the error is only logged.
    using ErrorReporter = std::function<void(const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { m_reporter = std::move(reporter); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QString& text);

    ErrorReporter m_reporter;
    bool m_reporting = false;
};

// Shows the error in a message box with the application title as caption.
ClientApplication::ErrorReporter errorBoxReporter(AppContext& context);

} // namespace pxn
