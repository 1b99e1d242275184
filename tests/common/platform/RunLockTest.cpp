// The lock of a program folder, taken on its lock file: holders in child
// processes report through one pipe, so that the order of their reports is
// the order of their steps.
#include "common/platform/RunLock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/platform/Text.h"
#include "support/TestSupport.h"

namespace {

using testsupport::kLockFileName;
using testsupport::TempFolder;

constexpr int kHungSeconds = 60;

// Exit statuses of a child that failed other than in Acquire, whose
// failures end it with their errno.
constexpr int kCannotReport = 200;
constexpr int kCannotBeOtherUser = 201;
constexpr int kNotHeld = 202;

std::wstring Wide(const std::string& path)
{
    return platform::DecodeText(path);
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// What is at the path; all zeros, after a failure, when nothing is.
struct stat Lstat(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "nothing at " << path;
    }
    return st;
}

// Whether a lock of the file could be taken now, without waiting. A file
// that is not there fails the test, which goes on.
bool FreeNow(const std::string& lockFile)
{
    const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << lockFile;
        return false;
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// In a child: from now on as the user that root is not.
void BecomeOtherUser()
{
    if (setgroups(0, nullptr) != 0 || setgid(testsupport::kOtherGroup) != 0 ||
        setuid(testsupport::kOtherUser) != 0) {
        _exit(kCannotBeOtherUser);
    }
}

// A process that takes the folder's lock, reports "<id>w" if it had to
// wait, "<id>h" once it holds it, and "<id>f" just before it lets go,
// which it does when told to.
struct Holder {
    char id = '?';
    pid_t pid = -1;
    int release = -1;  // written to tell it to let go
};

Holder StartHolder(char id, const std::string& folder, int reports, bool asOtherUser = false)
{
    int control[2];
    if (pipe(control) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        close(control[1]);
        alarm(kHungSeconds);
        const auto report = [&](char event) {
            const char message[2] = {id, event};
            if (write(reports, message, 2) != 2) _exit(kCannotReport);
        };
        if (asOtherUser) {
            BecomeOtherUser();
        }
        platform::RunLock lock;
        if (!lock.Acquire(Wide(folder), [&] { report('w'); })) _exit(errno);
        report('h');
        char byte = 0;
        if (read(control[0], &byte, 1) != 1) _exit(kCannotReport);
        report('f');
        lock.Release();
        _exit(0);
    }
    close(control[0]);
    return Holder{id, pid, control[1]};
}

std::string NextReport(int reports)
{
    pollfd wait{reports, POLLIN, 0};
    std::string message(2, '\0');
    if (poll(&wait, 1, kHungSeconds * 1000) != 1 || read(reports, &message[0], 2) != 2) {
        return "hung";
    }
    return message;
}

std::string Message(const Holder& holder, char event)
{
    return std::string(1, holder.id) + event;
}

void LetGo(const Holder& holder)
{
    if (write(holder.release, "x", 1) != 1) throw std::runtime_error("cannot tell the holder");
}

// The child's exit status; 128 + the signal that ended it, as a shell says.
int EndOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Finish(const Holder& holder)
{
    close(holder.release);
    EXPECT_EQ(EndOf(holder.pid), 0) << holder.id;
}

// Takes the folder's lock in a child, as root or as the other user, and
// lets go: 0 when it was held, else the errno of the failure.
int TryLock(const std::string& folder, bool asOtherUser)
{
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        alarm(kHungSeconds);
        if (asOtherUser) {
            BecomeOtherUser();
        }
        platform::RunLock lock;
        if (!lock.Acquire(Wide(folder), nullptr)) _exit(errno);
        _exit(lock.Held() ? 0 : kNotHeld);
    }
    return EndOf(pid);
}

// The access mode (O_RDONLY, O_RDWR) of this process's descriptor of the
// file; -1 when it has none.
int AccessModeOfOpen(const std::string& path)
{
    const std::filesystem::path file = std::filesystem::canonical(path);
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != file) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string field; info >> field;) {
            if (field == "flags:") {
                std::string octal;
                info >> octal;
                return static_cast<int>(std::stoul(octal, nullptr, 8)) & O_ACCMODE;
            }
        }
    }
    return -1;
}

TEST(RunLockTest, HoldersNeverOverlapAndAThirdWaitsBesideTheSecond)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const Holder first = StartHolder('a', folder.Path(), reports[1]);
    EXPECT_EQ(NextReport(reports[0]), "ah") << "a free folder is locked at once";
    const Holder second = StartHolder('b', folder.Path(), reports[1]);
    EXPECT_EQ(NextReport(reports[0]), "bw");
    const Holder third = StartHolder('c', folder.Path(), reports[1]);
    EXPECT_EQ(NextReport(reports[0]), "cw");
    EXPECT_FALSE(FreeNow(lockFile));

    // The first lets go; one of the waiting two follows, then the other,
    // never both at once.
    LetGo(first);
    EXPECT_EQ(NextReport(reports[0]), "af");
    const std::string next = NextReport(reports[0]);
    ASSERT_TRUE(next == "bh" || next == "ch") << next;
    const Holder& following = next[0] == 'b' ? second : third;
    const Holder& last = next[0] == 'b' ? third : second;
    EXPECT_FALSE(FreeNow(lockFile));
    LetGo(following);
    EXPECT_EQ(NextReport(reports[0]), Message(following, 'f'));
    EXPECT_EQ(NextReport(reports[0]), Message(last, 'h'));
    EXPECT_FALSE(FreeNow(lockFile));
    LetGo(last);
    EXPECT_EQ(NextReport(reports[0]), Message(last, 'f'));
    for (const Holder* holder : {&first, &second, &third}) {
        Finish(*holder);
    }
    EXPECT_TRUE(FreeNow(lockFile));
    close(reports[0]);
    close(reports[1]);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
}

// Made empty by the first lock and kept: later locks take the same file,
// open for writing where they may (as a file system that emulates flock by
// record locks needs), and never write it. Release and the lock's end let
// go.
TEST(RunLockTest, TheLockFileIsMadeOnceAndKept)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    EXPECT_EQ(platform::EncodeText(platform::RunLock::LockFilePath(Wide(folder.Path()))), lockFile);
    ino_t made = 0;
    {
        platform::RunLock lock;
        bool waited = false;
        ASSERT_TRUE(lock.Acquire(Wide(folder.Path()), [&] { waited = true; }));
        EXPECT_TRUE(lock.Held());
        EXPECT_FALSE(waited);
        const struct stat st = Lstat(lockFile);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        made = st.st_ino;
        EXPECT_EQ(AccessModeOfOpen(lockFile), O_RDWR);
        EXPECT_FALSE(FreeNow(lockFile));
        lock.Release();
        EXPECT_FALSE(lock.Held());
        EXPECT_TRUE(FreeNow(lockFile));
        EXPECT_EQ(Lstat(lockFile).st_ino, made) << "kept once let go";
        ASSERT_TRUE(lock.Acquire(Wide(folder.Path()), nullptr));
        EXPECT_EQ(Lstat(lockFile).st_ino, made) << "made again";
        EXPECT_EQ(AccessModeOfOpen(lockFile), O_RDWR);
        EXPECT_FALSE(FreeNow(lockFile));
    }
    EXPECT_TRUE(FreeNow(lockFile));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
    const struct stat st = Lstat(lockFile);
    EXPECT_EQ(st.st_ino, made);
    EXPECT_EQ(st.st_size, 0);
}

// A user who may only read the folder cannot make the lock file: without
// one the lock fails, with the system's reason, and nothing is made; with
// one that an earlier run left (root's, which that user may only read),
// the lock is taken and the file stays as it was.
TEST(RunLockTest, AFolderThatMayOnlyBeReadNeedsItsLockFileThere)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    EXPECT_EQ(TryLock(folder.Path(), true), EACCES);
    EXPECT_TRUE(Names(folder.Path()).empty());

    testsupport::WriteFile(lockFile, "");
    ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
    const struct stat before = Lstat(lockFile);
    EXPECT_EQ(TryLock(folder.Path(), true), 0);
    const struct stat after = Lstat(lockFile);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
}

// A folder its user may write but not read (mode 0333): the first run
// makes the lock file there and every run takes turns by it, whoever made
// it; a user who may read the folder (root) takes the same turns.
TEST(RunLockTest, TakesTurnsByTheLockFileWhereTheFolderMayNotBeRead)
{
    struct Case {
        const char* name;
        bool firstIsRoot, secondIsRoot;
    };
    const Case cases[] = {
        {"two runs that may not read it", false, false},
        {"then a run that may", false, true},
        {"a run that may, then one that may not", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string lockFile = folder.File(kLockFileName);
        ASSERT_EQ(chown(folder.Path().c_str(), testsupport::kOtherUser, testsupport::kOtherGroup), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0333), 0);
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const Holder first = StartHolder('a', folder.Path(), reports[1], !c.firstIsRoot);
        EXPECT_EQ(NextReport(reports[0]), "ah");
        const ino_t made = Lstat(lockFile).st_ino;
        const Holder second = StartHolder('b', folder.Path(), reports[1], !c.secondIsRoot);
        EXPECT_EQ(NextReport(reports[0]), "bw");
        EXPECT_FALSE(FreeNow(lockFile));
        LetGo(first);
        EXPECT_EQ(NextReport(reports[0]), "af");
        EXPECT_EQ(NextReport(reports[0]), "bh");
        EXPECT_FALSE(FreeNow(lockFile));
        LetGo(second);
        EXPECT_EQ(NextReport(reports[0]), "bf");
        Finish(first);
        Finish(second);
        close(reports[0]);
        close(reports[1]);
        EXPECT_TRUE(FreeNow(lockFile));
        const struct stat st = Lstat(lockFile);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_ino, made);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
    }
}

// Whatever else stands at the lock file's name is left alone, never
// followed, opened to wait on or locked; the lock fails with a reason that
// says what is there. Each as root and as a user who may only read what is
// there, who must not wait on a FIFO either.
TEST(RunLockTest, SomethingElseAtTheLockFileNameIsLeftAloneAndFailsTheLock)
{
    struct Case {
        const char* name;
        // Makes it at the path; false when this machine cannot.
        std::function<bool(const std::string& path, const std::string& elsewhere)> plant;
        int error;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0644) == 0; }, EEXIST},
        {"a folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0755) == 0; }, EISDIR},
        {"a link to a file",
         [](const std::string& p, const std::string& e) { return symlink(e.c_str(), p.c_str()) == 0; }, EEXIST},
        {"a link to a folder",
         [](const std::string& p, const std::string& e) {
             return symlink(std::filesystem::path(e).parent_path().c_str(), p.c_str()) == 0;
         },
         EEXIST},
        {"a dangling link",
         [](const std::string& p, const std::string& e) { return symlink((e + "-missing").c_str(), p.c_str()) == 0; },
         EEXIST},
        {"a device",
         [](const std::string& p, const std::string&) {
             return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         EEXIST},
        // Which no open takes at all.
        {"a socket",
         [](const std::string& p, const std::string&) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (p.size() >= sizeof address.sun_path) return false;
             std::strcpy(address.sun_path, p.c_str());
             const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             if (fd >= 0) close(fd);
             return bound;
         },
         EEXIST},
    };
    for (const Case& c : cases) {
        for (const bool asOtherUser : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asOtherUser ? ", as another user" : ", as root"));
            TempFolder folder, other;
            const std::string elsewhere = other.File("target");
            testsupport::WriteFile(elsewhere, "the target");
            ASSERT_EQ(chmod(other.Path().c_str(), 0777), 0);
            ASSERT_EQ(chmod(elsewhere.c_str(), 0666), 0);
            ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
            const std::string lockFile = folder.File(kLockFileName);
            if (!c.plant(lockFile, elsewhere)) {
                std::cout << "left out here: " << c.name << " (" << std::strerror(errno) << ")\n";
                break;
            }
            const struct stat before = Lstat(lockFile);

            EXPECT_EQ(TryLock(folder.Path(), asOtherUser), c.error);

            const struct stat after = Lstat(lockFile);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(testsupport::ReadFile(elsewhere), "the target");
            EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
            if (S_ISLNK(before.st_mode)) {
                std::error_code ec;
                const std::string target = std::filesystem::read_symlink(lockFile, ec).string();
                EXPECT_TRUE(target == elsewhere || target == other.Path() || target == elsewhere + "-missing")
                    << target;
            }
        }
    }
}

// Another process makes and removes the lock file over and over: a lock
// that finds the file gone, or there, between its tries tries again rather
// than fail.
TEST(RunLockTest, ALockFileThatComesAndGoesIsTriedAgain)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    const pid_t churn = fork();
    ASSERT_GE(churn, 0);
    if (churn == 0) {
        alarm(kHungSeconds);
        for (;;) {
            const int fd = open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
            unlink(lockFile.c_str());
        }
    }
    int failures = 0;
    std::string reasons;
    for (int i = 0; i < 5000; ++i) {
        platform::RunLock lock;
        errno = 0;
        if (!lock.Acquire(Wide(folder.Path()), nullptr)) {
            ++failures;
            reasons = std::strerror(errno);
        }
    }
    kill(churn, SIGKILL);
    EndOf(churn);
    EXPECT_EQ(failures, 0) << reasons;
}

TEST(RunLockTest, RefusesWhatIsNoFolder)
{
    TempFolder folder;
    testsupport::WriteFile(folder.File("file"), "");
    std::wstring withNul = Wide(folder.Path());
    withNul += L'\0';
    withNul += L"/x";
    struct Case {
        const char* name;
        std::wstring path;
        int error;
    };
    const Case cases[] = {
        // The OS would see the folder before the NUL, another path.
        {"a path holding a NUL", withNul, EINVAL},
        {"nothing there", Wide(folder.File("missing")), ENOENT},
        {"a file", Wide(folder.File("file")), ENOTDIR},
    };
    for (const Case& c : cases) {
        platform::RunLock lock;
        errno = 0;
        EXPECT_FALSE(lock.Acquire(c.path, nullptr)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_FALSE(lock.Held()) << c.name;
    }
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"file"});
}

}  // namespace
