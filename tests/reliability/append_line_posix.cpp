#include "append_line.h"

#include <fcntl.h>
#include <unistd.h>

namespace reliability {

// O_APPEND moves to the end and writes in one step.
void AppendLine(const char *path, const char *line, std::size_t length) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t written = write(fd, line, length);
    close(fd);
}

} // namespace reliability
