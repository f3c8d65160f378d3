#pragma once

// The descriptors a stand-in program was started with, as "0,1,2": the tests
// check that nothing of the dialer's leaked into it.
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>

inline std::string openDescriptors()
{
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return "?";
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own)
            fds.insert(fd);
    }
    ::closedir(dir);
    std::string list;
    for (const int fd : fds)
        list += (list.empty() ? "" : ",") + std::to_string(fd);
    return list;
}
