/*
 * Puts the dial-up service's states and error numbers into words, holds the rule for entry names,
 * and builds the failures that dialers report. The specific failure helpers all end in rasFailure,
 * which fills in the reason and hands the code back, so a dialer can return their result directly.
 * The two phonebook failures take their wording for the book from rasPhonebookName. Only
 * rasTunnelAddress calls into a Ras object; the other functions work from their arguments alone
 * and share no state.
 */
#include "platform/Ras.h"

namespace pxn {

QString rasStateText(quint16 state)
{
    switch (state) {
    case RasState::OpenPort:
        return QStringLiteral("Opening the port");
    case RasState::PortOpened:
        return QStringLiteral("Port opened");
    case RasState::ConnectDevice:
        return QStringLiteral("Connecting the device");
    case RasState::DeviceConnected:
        return QStringLiteral("Device connected");
    case RasState::AllDevicesConnected:
        return QStringLiteral("All devices connected");
    case RasState::Authenticate:
        return QStringLiteral("Verifying user name and password");
    case RasState::AuthNotify:
        return QStringLiteral("Authentication event");
    case RasState::AuthRetry:
        return QStringLiteral("Retrying authentication");
    case RasState::AuthCallback:
        return QStringLiteral("Callback requested");
    case RasState::AuthChangePassword:
        return QStringLiteral("Changing the password");
    case RasState::AuthProject:
        return QStringLiteral("Registering the computer on the network");
    case RasState::AuthLinkSpeed:
        return QStringLiteral("Measuring the link speed");
    case RasState::AuthAck:
        return QStringLiteral("Authentication acknowledged");
    case RasState::ReAuthenticate:
        return QStringLiteral("Authenticating again");
    case RasState::Authenticated:
        return QStringLiteral("Authenticated");
    case RasState::PrepareForCallback:
        return QStringLiteral("Preparing for callback");
    case RasState::WaitForModemReset:
        return QStringLiteral("Waiting for the modem to reset");
    case RasState::WaitForCallback:
        return QStringLiteral("Waiting for callback");
    case RasState::Projected:
        return QStringLiteral("Network protocols set up");
    case RasState::Connected:
        return QStringLiteral("Connected");
    case RasState::Disconnected:
        return QStringLiteral("Disconnected");
    default:
        // A number without a case still gives a readable text: 19, which lies in the gap between
        // Projected (18) and Connected (8192), reads "State 19".
        return QStringLiteral("State %1").arg(state);
    }
}

QString rasErrorText(quint32 code)
{
    switch (code) {
    case RasError::Success:
        return QStringLiteral("Success");
    case RasError::NotPermitted:
        return QStringLiteral("Not permitted");
    case RasError::InvalidParameter:
        return QStringLiteral("A parameter is not valid");
    case RasError::InvalidName:
        return QStringLiteral("The entry name is not valid");
    case RasError::AlreadyExists:
        return QStringLiteral("An entry with this name exists");
    case RasError::InvalidHandle:
        return QStringLiteral("The connection handle is not valid");
    // RasError has no constant for 602, so it is matched by its number; calls may return numbers
    // of the family beyond the named ones.
    case 602:
        return QStringLiteral("The port is already open");
    case RasError::PortDisconnected:
        return QStringLiteral("The connection to the remote computer was closed");
    case RasError::CannotOpenPhonebook:
        return QStringLiteral("The phonebook cannot be opened");
    case RasError::EntryNotFound:
        return QStringLiteral("The phonebook entry does not exist");
    case RasError::CannotWritePhonebook:
        return QStringLiteral("The phonebook cannot be written");
    case RasError::PortNotAvailable:
        return QStringLiteral("The device is in use or not configured");
    case RasError::NoConnection:
        return QStringLiteral("The connection was lost");
    case RasError::AuthenticationFailure:
        return QStringLiteral("The user name or password was not accepted");
    case RasError::PppNoProtocols:
        return QStringLiteral("No common network protocol could be negotiated");
    case RasError::PppNoResponse:
        return QStringLiteral("The remote computer did not respond");
    case RasError::ProjectionNotComplete:
        return QStringLiteral("The network protocols are not set up yet");
    case RasError::PppNcpTerminated:
        return QStringLiteral("The remote computer ended the network protocol negotiation");
    case RasError::DialAlreadyInProgress:
        return QStringLiteral("This connection is already being dialled");
    case RasError::Unreachable:
        return QStringLiteral("The destination cannot be reached");
    case RasError::VpnFailed:
        return QStringLiteral("The VPN connection could not be established");
    case RasError::AuthServerTimeout:
        return QStringLiteral("The authentication server did not answer in time");
    case RasError::Timeout:
        return QStringLiteral("The operation timed out");
    default:
        // Keeps the number visible for codes without a text, so 650 reads "Dial-up error 650" and
        // can still be looked up.
        return QStringLiteral("Dial-up error %1").arg(code);
    }
}

bool isValidRasEntryName(const QString& entry)
{
    // The leading-dot test also covers "." and "..", while a dot further in, as in "a.b", passes.
    // size() counts UTF-16 units, so a character outside the basic plane counts as two: 128 of
    // them fit the limit of 256, 129 do not.
    if (entry.isEmpty() || entry.size() > 256 || entry.startsWith(u'.'))
        return false;
    for (const QChar c : entry) {
        // Refuses 0x00 to 0x1f and 0x7f: a tab (0x09) or a line break fails, a space (0x20) is the
        // first code that passes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        // With the escapes resolved these are nine characters: both slashes, which would split a
        // path, and the others that Windows does not take in file names. A percent sign is
        // allowed, which matters for the message texts below.
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

quint32 rasFailure(quint32 code, const QString& reason, QString* why)
{
    // A caller that passes null for why gets the code alone; otherwise any earlier text in *why is
    // replaced.
    if (why)
        *why = reason;
    return code;
}

quint32 rasInvalidEntryName(const QString& entry, QString* why)
{
    return rasFailure(RasError::InvalidName,
                      QStringLiteral("\"%1\" is not a valid entry name").arg(entry), why);
}

quint32 rasEntryNotFound(RasPhonebook book, const QString& entry, QString* why)
{
    // Both texts go in through one arg() call, which replaces the markers in a single pass. With
    // chained calls, an entry named "a%2" would have its own "%2" replaced by the phonebook name.
    // Keep the two-argument form here and in rasEntryExists.
    return rasFailure(
        RasError::EntryNotFound,
        QStringLiteral("no entry \"%1\" in the %2").arg(entry, rasPhonebookName(book)), why);
}

quint32 rasEntryExists(RasPhonebook book, const QString& entry, QString* why)
{
    // The phonebook is %1 and the entry %2 here, the reverse of rasEntryNotFound, so the argument
    // order differs too.
    return rasFailure(
        RasError::AlreadyExists,
        QStringLiteral("the %1 has an entry \"%2\"").arg(rasPhonebookName(book), entry), why);
}

quint32 rasNoConnection(RasHandle handle, QString* why)
{
    return rasFailure(RasError::InvalidHandle,
                      QStringLiteral("no connection with handle %1").arg(handle), why);
}

QString rasPhonebookName(RasPhonebook book)
{
    // The names carry no article because the messages above supply "the". Any value other than
    // AllUsers reads as the user phonebook.
    return book == RasPhonebook::AllUsers ? QStringLiteral("all-users phonebook")
                                          : QStringLiteral("user phonebook");
}

QString rasTunnelAddress(Ras& ras, RasHandle handle)
{
    RasProjection projection;
    // The error number is dropped, so a dead handle (601) and a link that is still being set up
    // (730) both give an empty string. Callers that need to tell these apart must call
    // projection() themselves.
    return ras.projection(handle, &projection) == 0 ? projection.clientAddress : QString();
}

} // namespace pxn
