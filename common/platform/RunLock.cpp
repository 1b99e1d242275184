#include "common/platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/FileSystem.h"
#include "common/platform/Path.h"

namespace platform {

namespace {

constexpr wchar_t kLockFileName[] = L"kxp.lock";

// Never through a link; never held up by a FIFO put at the name, which a
// blocking open would wait on for a writer or reader.
constexpr int kOpenFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// Every user's runs may open the file to lock it, whatever umask the run
// that made it had: a descriptor open for reading is enough for flock.
constexpr mode_t kLockFileMode = 0644;

// How often the file may vanish or appear between an open and a make
// before the run gives up: each turn means another run or user changed the
// name meanwhile, which does not go on for long.
constexpr int kOpenTries = 16;

// What stands at the lock file's name when it is neither a regular file
// nor a folder, as the lock's failure names it.
struct KindWords {
    mode_t type;  // the S_IFMT bits
    const wchar_t* words;
};
constexpr KindWords kNotRegularFiles[] = {
    {S_IFLNK, L"a symbolic link"},
    {S_IFIFO, L"a FIFO"},
    {S_IFSOCK, L"a socket"},
    {S_IFCHR, L"a device"},
    {S_IFBLK, L"a device"},
};

// The failure for what stands at the name when it is not a regular file; a
// folder is the system's own EISDIR.
std::wstring NotARegularFileText(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return ErrorText(EISDIR);
    }
    const wchar_t* words = L"something else";
    for (const KindWords& row : kNotRegularFiles) {
        if ((mode & S_IFMT) == row.type) {
            words = row.words;
            break;
        }
    }
    return std::wstring(words) + L", not a regular file\n";
}

// Why the open of the name failed: what stands there when that is not a
// regular file (a link refused by O_NOFOLLOW, a socket, a device without a
// driver), else the system's reason.
std::wstring OpenFailure(const std::string& path, int code)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? NotARegularFileText(st.st_mode)
                                                                  : ErrorText(code);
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

// The lock file, open; made empty when it is missing. Empty, or why it
// failed.
std::wstring OpenLockFile(const std::string& path, int& descriptor)
{
    for (int tries = 0; tries < kOpenTries; ++tries) {
        int fd = OpenExisting(path);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kLockFileMode);
            if (fd < 0 && errno == EEXIST) {
                continue;  // made by another run meanwhile
            }
            if (fd < 0) {
                return ErrorText(errno);
            }
            if (fchmod(fd, kLockFileMode) != 0) {
                const int code = errno;
                close(fd);
                return ErrorText(code);
            }
        }
        if (fd < 0) {
            return OpenFailure(path, errno);
        }
        std::wstring failure;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            failure = ErrorText(errno);
        } else if (!S_ISREG(st.st_mode)) {
            failure = NotARegularFileText(st.st_mode);
        } else {
            descriptor = fd;
            return failure;
        }
        close(fd);
        return failure;
    }
    return ErrorText(EAGAIN);
}

// Locks the open descriptor; while another process holds it, tells and
// waits. 0, or the errno of the failure.
int Lock(int fd, const std::function<void()>& onWait)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return 0;
    }
    if (errno != EWOULDBLOCK) {
        return errno;
    }
    onWait();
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
    m_Failure.clear();
    std::string folderPath;
    if (!ToOsPath(folder, folderPath) || !ToOsPath(LockFilePath(folder), m_Path)) {
        return Fail(ErrorText(errno));
    }
    // Told once, however many locks the run waits on.
    bool told = false;
    const auto wait = [&] {
        if (!told && onWait) {
            onWait();
        }
        told = true;
    };
    for (;;) {
        const std::wstring failure = OpenLockFile(m_Path, m_File);
        if (!failure.empty()) {
            return Fail(failure);
        }
        // Always the file first, then the folder: no run holds the folder
        // while it waits for a file.
        int code = Lock(m_File, wait);
        if (code == 0) {
            m_Folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (m_Folder >= 0) {
                code = Lock(m_Folder, wait);
            }
        }
        if (code != 0) {
            return Fail(ErrorText(code));
        }
        if (StillNamed()) {
            return true;
        }
        // Removed or replaced while this run waited: the runs that come
        // from now on take turns by the file now at the name.
        Release();
    }
}

bool RunLock::StillNamed() const
{
    struct stat held, named;
    return m_File >= 0 && fstat(m_File, &held) == 0 && lstat(m_Path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void RunLock::Release()
{
    for (int* fd : {&m_Folder, &m_File}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

bool RunLock::Fail(const std::wstring& reason)
{
    Release();
    m_Failure = reason;
    return false;
}

}  // namespace platform
