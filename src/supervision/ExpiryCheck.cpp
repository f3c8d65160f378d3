/*
 * Posts the login to the back end and acts on the answer: a refusal hangs up and tells the user, a
 * short remaining time gives a balloon. expiryRefusalOf and expiryReminderDays read the body, and
 * refusalMessage turns a refusal into its text. The number of balloons shown is kept in the shared
 * ClientState, so it outlasts a single check.
 */
#include "supervision/ExpiryCheck.h"

#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"
#include "shell/MessageBoxes.h"
#include "supervision/CheckMessages.h"
#include "supervision/ExpiryAnswer.h"
#include "vpn/Disconnector.h"

#include <QLabel>

namespace pxn {

namespace {

const QString kDatecheckBase = QStringLiteral("/sysadmin/useradmin/datecheckpxn67");
constexpr int kRemindersPerConnection = 2;

// There is no default case, so a compiler that checks switches can point out an enumerator added
// later. None gives nullptr, which skips the caller's refusal branch.
const MessageText* refusalMessage(ExpiryRefusal refusal)
{
    switch (refusal) {
    case ExpiryRefusal::Expired:
        return &kAccountExpired;
    case ExpiryRefusal::UsedUp:
        return &kAccountUsedUp;
    case ExpiryRefusal::Faulty:
        return &kAccountFaulty;
    case ExpiryRefusal::None:
        break;
    }
    return nullptr;
}

} // namespace

void ExpiryCheck::datecheckTimer()
{
    ClientState& state = m_context.state;
    const FormFields fields{{QStringLiteral("UserID"), state.LoginUser},
                            {QStringLiteral("Upassword"), state.LoginPassword}};
    const HttpReply reply =
        postWithFallback(m_context.http, state.ServiceNode, state.FallbackServiceNode,
                         languagePage(kDatecheckBase, state.LanguageId), fields);
    // No answer is no refusal: the connection stays up and the user is told nothing.
    if (!reply.ok) {
        qCInfo(lcSupervision) << "expiry check not answered:" << reply.error;
        return;
    }
    const QString& body = reply.body;
    const Texts texts = m_context.texts();

    if (const MessageText* message = refusalMessage(expiryRefusalOf(body))) {
        m_disconnector.btn_disconnClick();
        // the window was closed during the hang-up
        if (m_context.clock.closing())
            return;
        m_window.statuslabel->setText(texts(kCheckDisconnectedStatus));
        m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                           texts(*message));
    }

    // Stands after the refusal branch, so an account can still be disconnected once both balloons
    // are out: counts 0 and 1 pass, 2 returns before the days are parsed.
    if (state.ExpiryReminderCount >= kRemindersPerConnection)
        return;
    if (const std::optional<QString> days = expiryReminderDays(body, texts)) {
        m_ops.showBalloon(texts(kExpiryReminderTitle),
                          texts(kExpiryReminderBefore) + *days + texts(kExpiryReminderAfter));
        ++state.ExpiryReminderCount;
    }
}

} // namespace pxn
