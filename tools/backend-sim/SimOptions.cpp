/*
 * Turns the simulator's command line into a SimOptions value, or into an error text when an
 * argument cannot be used. parse walks the arguments once, trying the plain flags first and then
 * two tables that tie each option taking a value to the field it fills. The bind address is judged
 * with isLoopbackAddress after the walk, once every option is known. helpText is a fixed text kept
 * by hand beside the parser and is not derived from the tables.
 */
#include "SimOptions.h"

#include <QRegularExpression>

namespace pxn::sim {

using namespace Qt::StringLiterals;

// Judges the text alone and looks no name up, so "localhost" is refused even where it resolves to
// 127.0.0.1. Short forms such as "127.1" are refused too, since all four parts have to be there.
bool isLoopbackAddress(const QString& address)
{
    if (address == "::1"_L1)
        return true;
    // Compiled once, on the first call that gets this far. One to three digits still let 999
    // through, so the loop below sets the upper limit.
    static const QRegularExpression dotted(u"^127\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"_s);
    const QRegularExpressionMatch m = dotted.match(address);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 3; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

// Stops at the first argument it cannot use and drops whatever was read before it. An option given
// twice keeps its last value. On success *error is left untouched, so the returned optional is
// what tells the outcome.
std::optional<SimOptions> SimOptions::parse(const QStringList& arguments, QString* error)
{
    SimOptions o;
    // Both tables hold pointers into o, so o has to be declared before them and stay in place
    // while the loop writes through them. A new port option needs a row here and its own entry in
    // helpText; the range check below then covers it.
    const QList<std::pair<QString, int*>> portOptions{
        {u"--directory-port"_s, &o.ports.directory},
        {u"--fallback-port"_s, &o.ports.fallback},
        {u"--service-port"_s, &o.ports.service},
        {u"--selfservice-port"_s, &o.ports.selfService},
        {u"--control-port"_s, &o.ports.control},
    };
    const QList<std::pair<QString, QString*>> textOptions{
        {u"--data"_s, &o.dataFile},
        {u"--journal"_s, &o.journalFile},
        {u"--service-config"_s, &o.serviceConfig},
        {u"--bind"_s, &o.bindAddress},
    };
    // A caller may pass a null error when the reason does not matter; the result is empty either
    // way.
    const auto failWith = [error](const QString& why) {
        if (error)
            *error = why;
        return std::optional<SimOptions>();
    };

    // The index also moves inside takeValue, which steps over a value given as a separate argument
    // so that it is not read as an option next.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool hasValue = false;
        // Splits at the first '=', so "--data=a=b" gives the name "--data" and the value "a=b". An
        // argument without the leading "--" stays whole.
        const qsizetype eq = name.indexOf(u'=');
        if (name.startsWith("--"_L1) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // Called once an option is known to want a value, because it may use up the next argument.
        // A value joined with '=' comes first; otherwise the next argument is taken as it stands,
        // even if it starts with "--". False means the command line ended too early.
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };

        // Parsing goes on after this flag, so a bad argument later on still makes the whole call
        // fail.
        if (name == "--help"_L1 || name == "-h"_L1) {
            o.help = true;
            continue;
        }
        if (name == "--allow-non-loopback"_L1) {
            o.allowNonLoopback = true;
            continue;
        }
        if (name == "--exit-on-stdin-close"_L1) {
            o.exitOnStdinClose = true;
            continue;
        }
        bool known = false;
        for (const auto& [option, port] : portOptions) {
            if (name != option)
                continue;
            known = true;
            bool ok = false;
            // The order matters: takeValue fills value, toInt then sets ok, and the comma
            // expression tests ok before the range is looked at. "80x" and an empty value fail the
            // conversion, while 70000 converts and fails the range. The field is written before
            // the checks, which does no harm because a failure discards o.
            if (!takeValue() || (*port = value.toInt(&ok), !ok) || *port < 0 || *port > 65535)
                return failWith(option + u" needs a port number from 0 to 65535"_s);
        }
        for (const auto& [option, text] : textOptions) {
            if (name != option)
                continue;
            known = true;
            // An empty value is refused because an empty field stands for the default in the file
            // options: "--data=" is an error, not a request for the default data file.
            if (!takeValue() || value.isEmpty())
                return failWith(option + u" needs a value"_s);
            *text = value;
        }
        // No value was taken for an unknown name, so i still points at the argument and the
        // message quotes it in full, with any "=value" part.
        if (!known)
            return failWith(u"unknown argument '%1' (see --help)"_s.arg(arguments.at(i)));
    }
    // Checked after the loop so that --allow-non-loopback works before or after --bind. The
    // default address passes this check.
    if (!o.allowNonLoopback && !isLoopbackAddress(o.bindAddress))
        return failWith(u"--bind %1 is not a loopback address; add --allow-non-loopback to "
                        u"serve it anyway"_s.arg(o.bindAddress));
    return o;
}

QString SimOptions::helpText()
{
    // The raw literal ends at the first closing parenthesis followed directly by a double quote,
    // so the text must not contain that pair. Defaults are written out here and have to be changed
    // together with the fields of SimOptions and NodePorts.
    return uR"(Usage: pxn-backend-sim [options]

A simulated back end of the PXN service for tests and the demo. One process
serves, over plain HTTP, the primary and the fallback directory node, the
service node and the self-service address, answering every page the client
calls, in the service's code page, from a data file. A control endpoint lets
a test script any answer and read back every request.

Options:
  --directory-port N    primary directory node (0: a free port; default 0)
  --fallback-port N     fallback directory node, also a service node (default 0)
  --service-port N      service node (default 0)
  --selfservice-port N  self-service address (default 0)
  --control-port N      control endpoint, always on loopback (default 0)
  --data FILE           accounts, cards and lines (JSON); default: the
                        default-data.json shipped with the simulator
  --journal FILE        also append every request to FILE as JSON lines
  --service-config FILE salts, decoder segments, markers and code page shared
                        with the client; default: data/service.ini beside the
                        program, else the source tree's
  --bind ADDR           address of the nodes (default 127.0.0.1); only
                        loopback addresses unless --allow-non-loopback
  --allow-non-loopback  accept a --bind address outside loopback
  --exit-on-stdin-close end when standard input closes (for test harnesses)
  -h, --help            this text

Once listening it prints one line per node and flushes:
  directory=HOST:PORT  fallback=HOST:PORT  service=HOST:PORT
  selfservice=HOST:PORT  control=HOST:PORT
It runs until SIGINT or SIGTERM.

Pages (on every node), under /sysadmin/useradmin/:
  netcheckpxn67.php      ADDR-BYPASS|VERSION-MODE|SERVICE|(DOWNLOAD)|PERMISSION
  usercheckpxn67.php     UserID, Upassword: the account text, error, expire,
                         useup (also _en and _tw)
  vpnlistpxn67.php       ?viewstr=V&&viewuser=U: the catalogue as INI text with
  flushvpnlistpxn67.php  scrambled addresses, for a V that fits U's password
                         or the view token; empty otherwise (also _en, _tw)
  ipcheckpxn67.php       serverip, username, Upassword, checkcode: the
                         own-account marker, a handed-out account (separator
                         A) or a realm user (separator B); error otherwise
  statuscheckpxn67.php   the eight heartbeat fields: the heartbeat marker when
                         the account is on more computers than allowed, else ok
  datecheckpxn67.php     UserID, Upassword: expire, useup, error, or
                         "剩余天数:N" / "remaind day:N" (_en) / "剩餘天數:N" (_tw)
  user_self_new_savepxn67.php  1 closed, 2 taken, ok created (error: invalid)
  reckon_new_savepxn67.php     1 account, 2 card wrong or used, 3 card
                               expired, ok credited
  mypass_savepxn67.php         1 account wrong, ok changed (error: invalid)
and under /pxnclient67/: top.htm, maintop.htm, news.htm, logo.png.
Registration, top-up and password changes last until the process ends or a
reset.

Data file (JSON; see default-data.json):
  directory     clientIp (empty: the caller's), bypassAddress, version,
                updateMode, serviceNode (empty: this service node),
                downloadUrl ({service}, {directory}, {fallback},
                {selfservice} stand for the nodes), lineChange
  registration  open, days, computers (of new accounts)
  heartbeat     windowSeconds: how long a reporting computer counts as online
  accounts      user, password, state (active, expire, useup, error), days,
                computers, otherComputersOnline, text ({zh, en, tw}, with
                {days}; default the remaining-days text)
  cards         id, password, days, state (unused, used, expired)
  areas         name, lines: name, address, rate, l2tp, type, extra, dial
                (form own, handed with user and password, or realm with
                user, where {user} stands for the login)
  Names are a text or {zh, en, tw}. Addresses must be loopback, TEST-NET
  (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) or reserved names
  (.example, .invalid, .test, localhost).

Control endpoint (JSON, UTF-8):
  POST /override     script an answer; a JSON object, or the same keys as
                     query or form parameters:
        page     usercheck | usercheckpxn67_en.php | /pxnclient67/top.htm | *
        node     directory | fallback | service | selfservice (default: all)
        kind     body     200 (or "status") with "body" in the code page
                 status   HTTP "status" with "body" (default empty)
                 delay    wait "delayMs", then the normal answer
                 drop     close the connection without answering
                 empty    200 with an empty body
                 oversize 200 with "size" bytes (default 8388608)
                 invalid  200 with bytes not valid in the code page
                 random   200 with "size" random bytes of 0x80-0xFF (default 64)
                 recoded  the normal answer with its text in UTF-8
                 cut      the normal answer's first half, then the connection
                          closes (the length announced is the whole)
        delayMs  wait this long before any kind acts
        count    uses before it lapses; once=true is count 1; default: until
                 removed. The newest matching override answers.
     e.g. curl -d page=usercheck --data-urlencode $'body=expire\n' \
               http://127.0.0.1:PORT/override
  GET /overrides     the overrides in force
  DELETE /override?id=N, DELETE /overrides   remove one, remove all
  GET /journal[?after=SEQ]   the requests received, oldest first: seq, time,
                     node, method, target, path, page, query and form (lists
                     of {name, value} in order, read in the code page),
                     userAgent, contentType, remoteAddress, bodySize, override
  DELETE /journal    forget the requests
  POST /reset        data as loaded, no overrides, empty journal
  A POST needs a Content-Length: with curl use -d '' rather than -X POST.
)"_s;
}

} // namespace pxn::sim
