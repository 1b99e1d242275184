// Process entry: decodes the arguments and hands them to the program's
// wide entry point.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/platform/Main.h"
#include "common/platform/Text.h"

namespace {

// A standard descriptor the caller left closed would be taken by the first
// file the run opens, which would then receive what is meant for the
// console: each closed one is opened on /dev/null first. False when that
// cannot be done.
bool OpenClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, as those below it are open by now.
        if (open("/dev/null", O_RDWR) != fd) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything else is opened; without /dev/null no run is safe.
    if (!OpenClosedStandardDescriptors()) {
        return 1;
    }
    std::vector<std::wstring> args;
    args.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        args.push_back(platform::DecodeText(std::string(argv[i])));
    }
    std::vector<wchar_t*> pointers;
    for (std::wstring& a : args) {
        pointers.push_back(&a[0]);
    }
    pointers.push_back(nullptr);
    return wmain(argc, pointers.data());
}
