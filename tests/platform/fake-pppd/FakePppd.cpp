// A stand-in for pppd in the dialer's tests. It takes pppd's command line, reads
// the option files it names with pppd's own word syntax, reports what it got to
// the file named by PXN_FAKE_PPPD_REPORT and then plays the steps of
// PXN_FAKE_PPPD_SCENARIO, separated by '|':
//   log:TEXT   one log line      sleep:MS    a pause
//   exit:N     exit with N       wait        stay up until SIGTERM (then exit 5)
//   ignoreterm SIGTERM does nothing from here on
//   signal:N   die of signal N
//   tun:NAME:LOCAL:REMOTE  bring up a TUN device as pppd brings up its ppp device
//              (it goes when the process ends), and with "replacedefaultroute"
//              make it the default route, put back as it was on SIGTERM
//   dns:ADDRESS  while waiting, answer every DNS query that comes through the TUN
//              device (as the peer's server would) with this IPv4 address
//   steps-from:PATH  when the file exists, its steps (same syntax) replace the
//              rest: a test changes what the next dial does while the service runs
#include "../fake-common/OpenDescriptors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/if_tun.h>
#include <net/if.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t terminated = 0;

void onTerm(int)
{
    terminated = 1;
}

int logFd = 1;

void logLine(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(logFd, text.data(), text.size());
}

// pppd's getword(): white space separates words, '#' starts a comment outside a
// word, quotes group, and a backslash escapes the next character, with the C
// escapes, up to three octal digits or 'x' and up to two hex digits.
bool readWords(const std::string& path, std::vector<std::string>& words)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t i = 0;
    const auto isOctal = [](char c) {
        return c >= '0' && c <= '7';
    };
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i >= s.size())
            break;
        if (s[i] == '#') {
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        std::string word;
        char quote = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '\\' && i + 1 < s.size()) {
                char e = s[++i];
                ++i;
                if (e == '\n')
                    continue;
                int value = -1;
                switch (e) {
                case 'a':
                    value = '\a';
                    break;
                case 'b':
                    value = '\b';
                    break;
                case 'f':
                    value = '\f';
                    break;
                case 'n':
                    value = '\n';
                    break;
                case 'r':
                    value = '\r';
                    break;
                case 's':
                    value = ' ';
                    break;
                case 't':
                    value = '\t';
                    break;
                default:
                    break;
                }
                if (isOctal(e)) {
                    value = e - '0';
                    for (int k = 0; k < 2 && i < s.size() && isOctal(s[i]); ++k)
                        value = value * 8 + (s[i++] - '0');
                } else if (e == 'x') {
                    value = 0;
                    for (int k = 0;
                         k < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]));
                         ++k)
                        value = value * 16 + std::stoi(std::string(1, s[i++]), nullptr, 16);
                }
                word += value >= 0 ? char(value) : e;
                continue;
            }
            if (quote) {
                ++i;
                if (c == quote)
                    quote = 0;
                else
                    word += c;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                ++i;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c)))
                break;
            word += c;
            ++i;
        }
        if (quote)
            return false; // an unterminated quote
        words.push_back(word);
    }
    return true;
}

const std::set<std::string> kFlags{
    "noauth",     "refuse-pap",  "refuse-chap",         "refuse-mschap",    "refuse-mschap-v2",
    "refuse-eap", "nomppe",      "require-mppe",        "require-mppe-128", "defaultroute",
    "noip",       "noipdefault", "usepeerdns",          "nodeflate",        "nobsdcomp",
    "novj",       "nodetach",    "replacedefaultroute", "passive"};
const std::set<std::string> kWithValue{
    "pty",      "user",      "password",          "logfd",
    "linkname", "file",      "lcp-echo-interval", "lcp-echo-failure",
    "logfile",  "remotename"};

struct Received
{
    std::vector<std::string> arguments;
    std::vector<std::string> options; // "name" or "name value", in the order pppd would see them
    std::string error;
};

void takeOptions(const std::vector<std::string>& words, bool commandLine, Received& r);

void takeFile(const std::string& path, Received& r)
{
    std::vector<std::string> words;
    if (!readWords(path, words)) {
        r.error = "cannot read options file " + path;
        return;
    }
    takeOptions(words, false, r);
}

void takeOptions(const std::vector<std::string>& words, bool commandLine, Received& r)
{
    for (std::size_t i = 0; i < words.size() && r.error.empty(); ++i) {
        const std::string& w = words[i];
        if (kFlags.count(w)) {
            r.options.push_back(w);
        } else if (kWithValue.count(w)) {
            if (i + 1 >= words.size()) {
                r.error = "option " + w + " needs a value";
                return;
            }
            const std::string value = words[++i];
            if (w == "file") {
                takeFile(value, r);
            } else {
                if (w == "logfd" && commandLine)
                    logFd = std::atoi(value.c_str());
                if (w == "logfile") {
                    const int fd = ::open(value.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    if (fd >= 0)
                        logFd = fd;
                }
                r.options.push_back(w + " " + value);
            }
        } else {
            r.error = "unrecognized option '" + w + "'";
        }
    }
}

void report(const Received& r, const std::string& fds)
{
    const char* path = std::getenv("PXN_FAKE_PPPD_REPORT");
    if (!path || !*path)
        return;
    std::ostringstream out;
    out << "pid=" << ::getpid() << '\n' << "fds=" << fds << '\n';
    for (const std::string& a : r.arguments)
        out << "arg=" << a << '\n';
    for (char** e = environ; *e; ++e)
        out << "env=" << std::string(*e).substr(0, std::string(*e).find('=')) << '\n';
    for (const std::string& o : r.options)
        out << "option=" << o << '\n';
    out << "error=" << r.error << '\n';
    // renamed into place, so a test that sees the file sees all of it
    const std::string temporary = std::string(path) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
    }
    std::rename(temporary.c_str(), path);
}

// Runs ip with the words given; its output, or nothing when it failed.
std::string ip(const std::vector<std::string>& words)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], 1);
        ::close(ends[0]);
        ::close(ends[1]);
        std::vector<char*> argv{const_cast<char*>("ip")};
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
            ::execv(path, argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

void ipChecksum(unsigned char* header)
{
    header[10] = header[11] = 0;
    unsigned sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += unsigned(header[i] << 8 | header[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    header[10] = static_cast<unsigned char>(~sum >> 8);
    header[11] = static_cast<unsigned char>(~sum);
}

int tunFd = -1;
std::string savedDefaultRoute; // "ip route" words of the default route that was replaced

// One UDP datagram from the peer, as if the server sent it: the device counts it received.
void sendFromPeer(const std::string& from, const std::string& to)
{
    unsigned char packet[28] = {0x45, 0, 0, 28, 0, 0, 0, 0, 64, 17};
    ::inet_pton(AF_INET, from.c_str(), packet + 12);
    ::inet_pton(AF_INET, to.c_str(), packet + 16);
    ipChecksum(packet);
    packet[21] = 9; // source port 9, destination port 9, no checksum
    packet[23] = 9;
    packet[25] = 8;
    [[maybe_unused]] const ssize_t n = ::write(tunFd, packet, sizeof packet);
}

void bringUpTun(const std::string& spec, bool replaceDefault)
{
    const std::vector<std::string> parts = split(spec, ':');
    if (parts.size() != 3)
        return;
    tunFd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, parts[0].c_str(), IFNAMSIZ - 1);
    if (tunFd < 0 || ::ioctl(tunFd, TUNSETIFF, &request) != 0) {
        logLine("cannot create " + parts[0] + ": " + std::strerror(errno));
        return;
    }
    ip({"addr", "add", parts[1], "peer", parts[2], "dev", parts[0]});
    ip({"link", "set", parts[0], "up"});
    sendFromPeer(parts[2], parts[1]);
    if (!replaceDefault)
        return;
    const std::string old = ip({"-o", "route", "show", "default"});
    savedDefaultRoute = old.substr(0, old.find('\n'));
    ip({"route", "replace", "default", "dev", parts[0]});
}

void restoreDefaultRoute()
{
    if (savedDefaultRoute.empty())
        return;
    std::vector<std::string> words{"route", "replace"};
    for (const std::string& w : split(savedDefaultRoute, ' '))
        words.push_back(w);
    ip(words);
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string dnsAnswer; // the address every query gets, when set

// One IPv4 UDP query to port 53 from the TUN device answered with one A record; the
// rest of what arrives is dropped, as a server behind the link would never see it.
void answerQueries()
{
    if (tunFd < 0 || dnsAnswer.empty())
        return;
    ::fcntl(tunFd, F_SETFL, ::fcntl(tunFd, F_GETFL) | O_NONBLOCK);
    unsigned char in[1500];
    const ssize_t n = ::read(tunFd, in, sizeof in);
    if (n < 28 || (in[0] >> 4) != 4 || in[9] != 17)
        return;
    const std::size_t ihl = std::size_t(in[0] & 0x0f) * 4;
    const std::size_t udp = ihl, dns = ihl + 8;
    if (std::size_t(n) < dns + 12 || (in[udp + 2] << 8 | in[udp + 3]) != 53)
        return;
    // the question ends after its name and four bytes of type and class
    std::size_t end = dns + 12;
    while (end < std::size_t(n) && in[end] != 0)
        end += in[end] + 1u;
    end += 5;
    if (end > std::size_t(n))
        return;
    std::vector<unsigned char> out(20 + 8 + (end - dns) + 16);
    std::memcpy(out.data(), in, 20);
    out[0] = 0x45;
    std::memcpy(out.data() + 12, in + 16, 4); // from the server to the asker
    std::memcpy(out.data() + 16, in + 12, 4);
    out[2] = static_cast<unsigned char>(out.size() >> 8);
    out[3] = static_cast<unsigned char>(out.size());
    unsigned char* u = out.data() + 20;
    u[0] = in[udp + 2], u[1] = in[udp + 3], u[2] = in[udp], u[3] = in[udp + 1];
    const std::size_t udpLength = out.size() - 20;
    u[4] = static_cast<unsigned char>(udpLength >> 8);
    u[5] = static_cast<unsigned char>(udpLength);
    u[6] = u[7] = 0; // no checksum
    unsigned char* d = u + 8;
    std::memcpy(d, in + dns, end - dns);
    d[2] = 0x81, d[3] = 0x80;        // an answer, recursion available, no error
    d[6] = 0, d[7] = 1;              // one answer
    d[8] = d[9] = d[10] = d[11] = 0; // no authority, no additional
    unsigned char* a = d + (end - dns);
    const unsigned char record[12] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    std::memcpy(a, record, sizeof record);
    ::inet_pton(AF_INET, dnsAnswer.c_str(), a + 12);
    ipChecksum(out.data());
    [[maybe_unused]] const ssize_t written = ::write(tunFd, out.data(), out.size());
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction action
    {
    };
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    // like pppd: a log reader that went away does not end the link
    std::signal(SIGPIPE, SIG_IGN);

    const std::string fds = openDescriptors();
    Received r;
    std::vector<std::string> words(argv + 1, argv + argc);
    r.arguments = words;
    takeOptions(words, true, r);
    report(r, fds);
    if (!r.error.empty()) {
        logLine(r.error);
        return 2;
    }

    const char* scenario = std::getenv("PXN_FAKE_PPPD_SCENARIO");
    std::stringstream steps(scenario ? scenario : "exit:0");
    std::string step;
    while (std::getline(steps, step, '|')) {
        const std::size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value =
            colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "log") {
            logLine(value);
        } else if (verb == "sleep") {
            pause(std::atoi(value.c_str()));
        } else if (verb == "exit") {
            return std::atoi(value.c_str());
        } else if (verb == "signal") {
            std::signal(std::atoi(value.c_str()), SIG_DFL);
            ::raise(std::atoi(value.c_str()));
        } else if (verb == "ignoreterm") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (verb == "tun") {
            bool replace = false;
            for (const std::string& o : r.options)
                replace = replace || o == "replacedefaultroute";
            bringUpTun(value, replace);
        } else if (verb == "dns") {
            dnsAnswer = value;
        } else if (verb == "steps-from") {
            std::ifstream file(value, std::ios::binary);
            std::string text;
            if (file && std::getline(file, text, '\0'))
                steps = std::stringstream(text);
        } else if (verb == "wait") {
            while (!terminated) {
                answerQueries();
                pause(2);
            }
            logLine("Terminating on signal 15");
            restoreDefaultRoute();
            return 5;
        }
    }
    return 0;
}
