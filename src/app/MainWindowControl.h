#pragma once

#include "app/ClientControl.h"

#include <QPointer>
#include <QTimer>

namespace pxn {

struct AppContext;
class SingleInstance;
class Tfrmmain;

// The command line's view of the main window: the phase read from the
// connection session's phase (followed from the moment the window exists), the
// actions run through the window's own commands.
class MainWindowControl final : public ClientControl
{
    Q_OBJECT
public:
    explicit MainWindowControl(AppContext& context, QObject* parent = nullptr);

    QString phase() const override;
    QJsonObject status() const override;
    QString connectLine(const QString& line) override;
    QString disconnectLine() override;
    QString nextLine() override;

    // The link waits for the network to come back; shown as its own phase.
    void setWaitingForNetwork(bool waiting);

    // Checks the phase now and tells of a change.
    void update();
    // The code with which the connection last went idle: the dial's error
    // (691 for a refused password) or 0.
    quint32 lastIdleCode() const { return m_lastIdleCode; }

private:
    QString derivePhase() const;
    QString refusalToAct() const;
    bool selectLine(Tfrmmain& w, const QString& line);

    AppContext& m_context;
    QTimer m_poll;
    QString m_phase;
    bool m_hangingUp = false;
    bool m_waitingForNetwork = false;
    quint32 m_lastIdleCode = 0;
    bool m_followsSession = false;
};

// The main window once it exists, else nullptr.
Tfrmmain* findMainWindow();

// Serves the command line's requests that reach the single-instance socket.
void attachCommandLineControl(SingleInstance& instance, ClientControl& client);

} // namespace pxn
