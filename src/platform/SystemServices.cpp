#include "platform/SystemServices.h"

namespace pxn {

std::optional<ProcessEntry>
findL2tpServiceProcess(SystemServices& services, const L2tpServiceSettings& settings, QString* why)
{
    const QString name = settings.processName.toLower();
    for (const ProcessEntry& process : services.processes(why)) {
        if (process.executableName.toLower() != name)
            continue;
        const QString commandLine = services.commandLine(process.pid);
        // an unreadable command line (the process went meanwhile) cannot show
        // whose it is: left alone as well
        if (settings.isOwnInstance &&
            (commandLine.isEmpty() || settings.isOwnInstance(commandLine)))
            continue;
        if (commandLine.contains(settings.commandLineFragment))
            return process;
    }
    return std::nullopt;
}

} // namespace pxn
