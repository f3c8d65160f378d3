/*
 * Prepares Windows for L2TP dialling by setting a registry mark and restarting the services that
 * read it. EnsureL2tpReady does this on the way to a dial, and the restart runs only when the mark
 * was not yet there. L2TPQ1Click forces the same restart after a question. The restart waits while
 * processing messages, so the program may begin closing inside it and callers have to check the
 * clock afterwards.
 */
#include "vpn/L2tpPreparation.h"

#include "platform/Registry.h"
#include "platform/SystemServices.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/ControlHelpers.h"
#include "shell/LogCategories.h"
#include "shell/MainControls.h"
#include "shell/MessageBoxes.h"
#include "vpn/L2tpMessages.h"

#include <QLabel>

namespace pxn {

namespace {

// Both the value written and the one that counts as already prepared.
constexpr quint32 kMarked = 1;
constexpr int kServiceStartWaitMs = 1000;
constexpr int kSettleWaitMs = 10000;

} // namespace

const QString L2tpPreparation::kRasManParameters =
    QStringLiteral("\\SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters\\");
const QString L2tpPreparation::kProhibitIpSec = QStringLiteral("ProhibitIpSec");

// SettingsNotAccessible makes the caller dial PPTP. The first successful call finds no mark,
// writes it and restarts the services; later calls find it and return at once.
L2tpReadiness L2tpPreparation::EnsureL2tpReady()
{
    Registry& registry = m_context.registry;
    const Texts texts = m_context.texts();
    bool opened = false;
    bool marked = false;
    try {
        // With no probe installed L2TP counts as possible, and the key's existence alone decides.
        QString why;
        // without a dialer that can do L2TP here the settings are of no use
        const bool possible = !m_context.l2tpDialPossible || m_context.l2tpDialPossible(&why);
        if (!possible)
            qCInfo(lcVpn) << "no L2TP dial here:" << why;
        // a dialer that says it can dial L2TP provides the settings key; otherwise it is
        // opened, never created: the dialer's installation provides it
        if (possible && m_context.l2tpDialPossible)
            registry.createKey(RegistryHive::LocalMachine, kRasManParameters);
        opened = possible && registry.keyExists(RegistryHive::LocalMachine, kRasManParameters);
        if (opened) {
            // A missing value and a number other than 1 both count as unmarked and are
            // overwritten.
            const std::optional<RegistryValue> value =
                registry.value(RegistryHive::LocalMachine, kRasManParameters, kProhibitIpSec);
            marked = value && *value == RegistryValue::fromNumber(kMarked);
            if (!marked)
                registry.setValue(RegistryHive::LocalMachine, kRasManParameters, kProhibitIpSec,
                                  RegistryValue::fromNumber(kMarked));
        }
    } catch (const RegistryError& e) {
        // a value of another type or no right to write: not accessible either
        qCInfo(lcVpn) << "RAS settings not accessible:" << e.what();
        // opened may already be true when the write throws, so it has to be taken back.
        opened = false;
    }
    if (!opened) {
        m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                           texts(kL2tpNotSupported));
        return L2tpReadiness::SettingsNotAccessible;
    }
    if (!marked) {
        m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle,
                                           texts(kL2tpFirstUseLine1) + QStringLiteral("\r\n\r\n") +
                                               texts(kL2tpFirstUseLine2));
        setFontColour(m_window.statuslabel, Qt::red);
        m_window.statuslabel->setText(texts(kL2tpSettingStatus));
        // The result is not consulted: Ready says that the settings are in place, not that the
        // restart succeeded.
        RestartRasServices();
    }
    return L2tpReadiness::Ready;
}

// False only when the privileged restart failed. True also covers having no process to restart and
// a closing program.
bool L2tpPreparation::RestartRasServices()
{
    Registry& registry = m_context.registry;
    try {
        // Repeats the mark for the forced path, which does not pass through EnsureL2tpReady.
        // Registry value names ignore case, so this is the same value as kProhibitIpSec. A failed
        // write is logged and the restart still goes on.
        registry.createKey(RegistryHive::LocalMachine, kRasManParameters);
        registry.setValue(RegistryHive::LocalMachine, kRasManParameters,
                          QStringLiteral("ProhibitIPSec"), RegistryValue::fromNumber(kMarked));
    } catch (const RegistryError& e) {
        qCInfo(lcVpn) << "the L2TP mark was not written:" << e.what();
    }

    SystemServices& services = m_context.systemServices;
    const L2tpServiceSettings& settings = m_context.l2tpServices;
    Clock& clock = m_context.clock;
    QString why;
    // Only NotNeeded goes on to the restart done in this process; the other answers finish here.
    switch (services.restartL2tpServicesPrivileged(&why)) {
    case PrivilegedRestart::NotNeeded:
        break;
    case PrivilegedRestart::Restarted:
        clock.DelayWithMessages(kSettleWaitMs);
        return true;
    case PrivilegedRestart::NoServiceProcess:
        qCInfo(lcVpn) << "no service process to restart" << why;
        return true;
    case PrivilegedRestart::Failed:
        qCWarning(lcVpn) << "the L2TP services were not restarted:" << why;
        setFontColour(m_window.statuslabel, Qt::red);
        m_window.statuslabel->setText(m_context.texts()(kL2tpNeedsAdministrator));
        return false;
    }

    const std::optional<ProcessEntry> found = findL2tpServiceProcess(services, settings, &why);
    if (!found) {
        qCInfo(lcVpn) << "no service process to restart" << why;
        return true;
    }
    // A process that could not be ended does not stop the sequence; the services are still asked
    // to start.
    if (!services.terminate(*found, &why))
        qCInfo(lcVpn) << "the service process was not ended:" << why;

    // Each service is asked to start, given a second, then asked again with the second result
    // ignored. Two services take about 2 × 1 + 10 = 12 seconds with the final wait.
    for (const QString& service : settings.services) {
        if (!services.startService(service, &why))
            qCInfo(lcVpn) << "starting" << service << "failed:" << why;
        if (!clock.DelayWithMessages(kServiceStartWaitMs))
            return true; // the program is closing
        services.startService(service);
    }
    clock.DelayWithMessages(kSettleWaitMs);
    return true;
}

void L2tpPreparation::L2TPQ1Click()
{
    const Texts texts = m_context.texts();
    const MessageRequest question{m_context.applicationTitle, texts(kL2tpForceQuestion),
                                  MessageIcon::Question, MessageButtons::YesNo};
    if (m_context.messageBoxes.show(m_window.mainWindow, question) != MessageAnswer::Yes)
        return;
    // The restart also returns true while the program closes, so closing is tested separately
    // before another box is shown.
    if (!RestartRasServices() || m_context.clock.closing())
        return;
    const QString done = texts.languageId() == kLanguageTraditional
                             ? texts.ToTraditional(kL2tpForceDoneTraditionalSource)
                             : texts(kL2tpForceDone);
    m_context.messageBoxes.information(m_window.mainWindow, m_context.applicationTitle, done);
}

// A refusal is only logged, and the caller gets no result.
void EnableDebugPrivilege(SystemServices& services)
{
    QString why;
    if (!services.enableDebugPrivilege(&why))
        qCInfo(lcVpn) << "debug privilege not raised:" << why;
}

} // namespace pxn
