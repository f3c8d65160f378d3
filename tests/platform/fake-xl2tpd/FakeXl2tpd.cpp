// A stand-in for xl2tpd in the dialer's tests: it takes xl2tpd's command line
// (-D -c CONFIG -C CONTROL -p PIDFILE), reads the one LAC section of its
// configuration, makes the control file and the pid file, reports what it got
// to PXN_FAKE_XL2TPD_REPORT and plays PXN_FAKE_XL2TPD_SCENARIO:
//   (empty)        starts the pppd named by PXN_FAKE_XL2TPD_PPPD as xl2tpd starts
//                  /usr/sbin/pppd, says how it ended, and stays until SIGTERM,
//                  which it passes on to a pppd still running
//   tunnel-fails   says the server never answered, and stays until SIGTERM
//   die            ends at once with status 1
//   ignoreterm     as the first, but SIGTERM does nothing
#include "../fake-common/OpenDescriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

void say(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
}

std::string trim(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction action
    {
    };
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);

    const std::string fds = openDescriptors();
    std::map<std::string, std::string> flags;
    bool foreground = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-D")
            foreground = true;
        else if ((a == "-c" || a == "-C" || a == "-p") && i + 1 < argc)
            flags[a] = argv[++i];
        else {
            say("unknown argument " + a);
            return 1;
        }
    }
    std::ifstream in(flags["-c"]);
    std::stringstream config;
    config << in.rdbuf();
    std::map<std::string, std::string> settings;
    std::string section;
    for (std::string line; std::getline(config, line);) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            settings[section + trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    ::mkfifo(flags["-C"].c_str(), 0600);
    {
        std::ofstream pid(flags["-p"]);
        pid << ::getpid() << '\n';
    }
    if (const char* path = std::getenv("PXN_FAKE_XL2TPD_REPORT"); path && *path) {
        std::ofstream out(std::string(path) + ".part");
        out << "pid=" << ::getpid() << "\nfds=" << fds << "\nforeground=" << foreground << '\n';
        for (const auto& [key, value] : flags)
            out << "flag" << key << '=' << value << '\n';
        for (char** e = environ; *e; ++e)
            out << "env=" << std::string(*e).substr(0, std::string(*e).find('=')) << '\n';
        out << "config<<\n" << config.str() << ">>\n";
        out.close();
        std::rename((std::string(path) + ".part").c_str(), path);
    }

    const char* scenarioVariable = std::getenv("PXN_FAKE_XL2TPD_SCENARIO");
    const std::string scenario = scenarioVariable ? scenarioVariable : "";
    if (scenario == "die") {
        say("xl2tpd: Unable to load config file");
        return 1;
    }
    if (scenario == "ignoreterm")
        std::signal(SIGTERM, SIG_IGN);
    say("Listening on IP address 0.0.0.0, port " + settings["[global]port"]);
    say("Connecting to host " + settings["[lac pxn]lns"] + ", port 1701");

    pid_t pppd = -1;
    if (scenario == "tunnel-fails") {
        pause(20);
        say("Maximum retries exceeded for tunnel 1.  Closing.");
    } else {
        const char* program = std::getenv("PXN_FAKE_XL2TPD_PPPD");
        const std::string options = settings["[lac pxn]pppoptfile"];
        pppd = ::fork();
        if (pppd == 0) {
            std::vector<const char*> words{"/usr/sbin/pppd", "passive", "nodetach", "file",
                                           options.c_str(), nullptr};
            ::execv(program ? program : "/usr/sbin/pppd", const_cast<char**>(words.data()));
            ::_exit(127);
        }
    }
    while (!terminated) {
        int status = 0;
        if (pppd > 0 && ::waitpid(pppd, &status, WNOHANG) == pppd) {
            if (WIFEXITED(status))
                say("child_handler : pppd exited for call 1 with code " +
                    std::to_string(WEXITSTATUS(status)));
            else
                say("child_handler : pppd terminated for call 1 by signal " +
                    std::to_string(WTERMSIG(status)));
            pppd = -1;
        }
        pause(2);
    }
    say("death_handler: Fatal signal 15 received");
    if (pppd > 0) {
        ::kill(pppd, SIGTERM);
        ::waitpid(pppd, nullptr, 0);
    }
    ::unlink(flags["-C"].c_str());
    ::unlink(flags["-p"].c_str());
    return 0;
}
