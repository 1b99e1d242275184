#include "common/platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/Path.h"

namespace platform {

namespace {

constexpr wchar_t kLockFileName[] = L"kxp.lock";

// Never through a link; never held up by a FIFO put at the name, which a
// blocking open would wait on for a writer or reader.
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// How often the file may vanish or appear between an open and a make
// before the run gives up: each turn means another run or user changed the
// name meanwhile, which does not go on for long.
constexpr int kOpenTries = 16;

// The reason given for what stands at the lock file's name when it is not a
// regular file.
int NotARegularFileCode(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EEXIST;
}

// Why the open of the name failed: what stands there when that is not a
// regular file (a link refused by O_NOFOLLOW, a socket, a device without a
// driver), else the system's reason.
int OpenFailure(const std::string& path, int code)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? NotARegularFileCode(st.st_mode) : code;
}

// Writable where it may be: a file system that emulates flock by record
// locks grants an exclusive one only to a descriptor open for writing.
int OpenExisting(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | kOpenFlags);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
        return fd;
    }
    return open(path.c_str(), O_RDONLY | kOpenFlags);
}

// The lock file, open; made empty when it is missing. 0, or the errno of
// the failure.
int OpenLockFile(const std::string& path, int& descriptor)
{
    for (int tries = 0; tries < kOpenTries; ++tries) {
        int fd = OpenExisting(path);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
            if (fd < 0 && errno == EEXIST) {
                continue;  // made by another run meanwhile
            }
            if (fd < 0) {
                return errno;
            }
        }
        if (fd < 0) {
            return OpenFailure(path, errno);
        }
        int code = 0;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            code = errno;
        } else if (!S_ISREG(st.st_mode)) {
            code = NotARegularFileCode(st.st_mode);
        } else {
            descriptor = fd;
            return 0;
        }
        close(fd);
        return code;
    }
    return EAGAIN;
}

// Locks the open descriptor; while another process holds it, tells once and
// waits. 0, or the errno of the failure.
int Lock(int fd, const std::function<void()>& onWait)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    if (errno != EWOULDBLOCK) {
        return errno;
    }
    if (onWait) {
        onWait();
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

RunLock::~RunLock()
{
    Release();
}

std::wstring RunLock::LockFilePath(const std::wstring& folder)
{
    return JoinFolderAndName(folder, kLockFileName);
}

bool RunLock::Acquire(const std::wstring& folder, const std::function<void()>& onWait)
{
    Release();
    std::string lockFile;
    if (!ToOsPath(LockFilePath(folder), lockFile)) {
        return false;
    }
    int fd = -1;
    int code = OpenLockFile(lockFile, fd);
    if (code == 0) {
        code = Lock(fd, onWait);
    }
    if (code != 0) {
        if (fd >= 0) {
            close(fd);
        }
        errno = code;
        return false;
    }
    m_Descriptor = fd;
    return true;
}

void RunLock::Release()
{
    if (m_Descriptor >= 0) {
        close(m_Descriptor);
        m_Descriptor = -1;
    }
}

}  // namespace platform
