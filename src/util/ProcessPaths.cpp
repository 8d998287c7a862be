/*
 * Derives path, folder and name from the /proc/self/exe link, read anew on each call; a failed
 * read leaves all three empty.
 */
#include "util/ProcessPaths.h"

#include <unistd.h>
#include <vector>

std::string HostExecutablePath() {
    // A link's length is not known beforehand: grow until the text fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts silently and adds no terminator, so only a length below the buffer size
        // proves the text whole.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        // Ends the doubling after a try with 65536 bytes.
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string HostExecutableFolder() {
    const std::string path = HostExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HostExecutableName() {
    const std::string path = HostExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
