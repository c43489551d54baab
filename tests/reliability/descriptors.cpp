/*
 * Lists the process's open descriptors and describes those that appear only in a later list. Both
 * lists must be sorted, because the set difference walks them in step.
 */
#include "descriptors.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <iterator>
#include <unistd.h>

namespace reliability {

std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return fds;
    // Reading the directory takes a descriptor of its own, which the listing shows too; it is
    // closed below, so it must not count.
    int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string Leaked(const std::vector<int> &before, const std::vector<int> &after) {
    std::vector<int> extra;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(extra));
    std::string text;
    for (int fd : extra) {
        char target[256] = "?";
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        // readlink writes no terminator, hence the byte held back; if it fails, the target stays
        // "?".
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0)
            target[n] = '\0';
        text += (text.empty() ? "" : ", ") + std::to_string(fd) + " -> " + target;
    }
    return text;
}

} // namespace reliability
