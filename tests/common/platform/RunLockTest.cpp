// The lock of a program folder, taken on its lock file and then on the
// folder itself: holders in child processes report through one pipe, so
// that the order of their reports is the order of their steps.
#include "common/platform/RunLock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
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
// which it does when told to. Asked, it reports whether the lock file's
// name still leads to its file ("<id>n", else "<id>l") and whether it holds
// the folder's lock too ("<id>d", else "<id>o").
struct Holder {
    char id = '?';
    pid_t pid = -1;
    int release = -1;  // written to tell it to let go, or to ask it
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
        for (char command = 0; command != 'x';) {
            if (read(control[0], &command, 1) != 1) _exit(kCannotReport);
            if (command == 'n') report(lock.StillNamed() ? 'n' : 'l');
            if (command == 'd') report(lock.HoldsFolder() ? 'd' : 'o');
        }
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

// The holder's answer to the question ('n' or 'd').
std::string Ask(const Holder& holder, char question, int reports)
{
    if (write(holder.release, &question, 1) != 1) throw std::runtime_error("cannot ask the holder");
    return NextReport(reports);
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

// The second holder, holding the lock after the first let go, lets go in
// its turn; both end, and so does their pipe of reports.
void EndSecondAfterFirst(const Holder& first, const Holder& second, const int reports[2])
{
    LetGo(second);
    EXPECT_EQ(NextReport(reports[0]), "bf");
    Finish(first);
    Finish(second);
    close(reports[0]);
    close(reports[1]);
}

// The folder becomes the other user's, mode 0333: that user may make files
// in it but not list it, so only the lock file keeps its runs apart.
bool OnlyTheOtherUserMayWriteButNotRead(const std::string& folder)
{
    return chown(folder.c_str(), testsupport::kOtherUser, testsupport::kOtherGroup) == 0 &&
           chmod(folder.c_str(), 0333) == 0;
}

// Everything the other end writes, until it closes.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Takes the folder's lock in a child, as root or as the other user, and
// lets go: "held" when it was held, else the lock's failure text.
std::string TryLock(const std::string& folder, bool asOtherUser)
{
    int reason[2];
    if (pipe(reason) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        close(reason[0]);
        alarm(kHungSeconds);
        if (asOtherUser) {
            BecomeOtherUser();
        }
        platform::RunLock lock;
        const std::string text = lock.Acquire(Wide(folder), nullptr) ? "held" : platform::EncodeText(lock.FailureText());
        if (write(reason[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(kCannotReport);
        _exit(lock.Held() == (text == "held") ? 0 : kNotHeld);
    }
    close(reason[1]);
    const std::string text = ReadAll(reason[0]);
    close(reason[0]);
    EXPECT_EQ(EndOf(pid), 0);
    return text;
}

// Whether the process waits for a flock of the file (an entry of
// /proc/locks: "<n>: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> ...").
bool WaitsForLockOf(pid_t pid, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, access, file;
        pid_t owner = 0;
        if (fields >> number >> arrow >> kind >> advisory >> access >> owner >> file && arrow == "->" &&
            kind == "FLOCK" && owner == pid && file.substr(file.rfind(':') + 1) == std::to_string(inode)) {
            return true;
        }
    }
    return false;
}

// Whether a report is there to be read now.
bool ReportWaiting(int reports)
{
    pollfd wait{reports, POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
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
    EXPECT_EQ(TryLock(folder.Path(), true), "Permission denied\n");
    EXPECT_TRUE(Names(folder.Path()).empty());

    testsupport::WriteFile(lockFile, "");
    ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
    const struct stat before = Lstat(lockFile);
    EXPECT_EQ(TryLock(folder.Path(), true), "held");
    const struct stat after = Lstat(lockFile);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
}

// A folder its user may write but not read (mode 0333): the first run
// makes the lock file there and every run takes turns by it, whoever made
// it; a user who may read the folder (root) takes the same turns, and the
// folder's lock besides.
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
        ASSERT_TRUE(OnlyTheOtherUserMayWriteButNotRead(folder.Path()));
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const Holder first = StartHolder('a', folder.Path(), reports[1], !c.firstIsRoot);
        EXPECT_EQ(NextReport(reports[0]), "ah");
        EXPECT_EQ(Ask(first, 'd', reports[0]), c.firstIsRoot ? "ad" : "ao");
        const ino_t made = Lstat(lockFile).st_ino;
        const Holder second = StartHolder('b', folder.Path(), reports[1], !c.secondIsRoot);
        EXPECT_EQ(NextReport(reports[0]), "bw");
        EXPECT_FALSE(FreeNow(lockFile));
        LetGo(first);
        EXPECT_EQ(NextReport(reports[0]), "af");
        EXPECT_EQ(NextReport(reports[0]), "bh");
        EXPECT_EQ(Ask(second, 'd', reports[0]), c.secondIsRoot ? "bd" : "bo");
        EXPECT_FALSE(FreeNow(lockFile));
        EndSecondAfterFirst(first, second, reports);
        EXPECT_TRUE(FreeNow(lockFile));
        const struct stat st = Lstat(lockFile);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_ino, made);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
    }
}

// Removed, moved away, renamed over or replaced while a run holds it in a
// folder that run may read: the next run waits all the same, for the
// folder's lock, holding meanwhile the file now at the name, so that runs
// that have only the file wait behind it. The holder learns that its file
// lost the name.
TEST(RunLockTest, ALockFileRemovedOrReplacedWhileHeldKeepsTheNextRunOut)
{
    for (const testsupport::LockFileChange& c : testsupport::kLockFileChanges) {
        SCOPED_TRACE(c.name);
        TempFolder folder, elsewhere;
        const std::string lockFile = folder.File(kLockFileName);
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const Holder first = StartHolder('a', folder.Path(), reports[1]);
        EXPECT_EQ(NextReport(reports[0]), "ah");
        EXPECT_EQ(Ask(first, 'n', reports[0]), "an");
        EXPECT_EQ(Ask(first, 'd', reports[0]), "ad");
        ASSERT_EQ(c.apply(lockFile, elsewhere.Path()), 0);
        EXPECT_EQ(Ask(first, 'n', reports[0]), "al");

        const Holder second = StartHolder('b', folder.Path(), reports[1]);
        EXPECT_EQ(NextReport(reports[0]), "bw") << "the second run got in beside the first";
        EXPECT_FALSE(FreeNow(lockFile)) << "the waiting run does not hold the file at the name";
        LetGo(first);
        EXPECT_EQ(NextReport(reports[0]), "af");
        EXPECT_EQ(NextReport(reports[0]), "bh");
        EXPECT_EQ(Ask(second, 'n', reports[0]), "bn");
        EndSecondAfterFirst(first, second, reports);
        EXPECT_TRUE(FreeNow(lockFile));
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
    }
}

// Where the folder may not be read, the file alone keeps runs apart: a run
// that comes once the file is removed gets in beside the holder, which
// learns that its file lost the name. A run that waited for the removed
// file, and gets it once the holder lets go, waits again for the file now
// at the name, without saying so a second time.
TEST(RunLockTest, ARunThatWaitedForARemovedLockFileWaitsForTheNewOne)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    ASSERT_TRUE(OnlyTheOtherUserMayWriteButNotRead(folder.Path()));
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const Holder first = StartHolder('a', folder.Path(), reports[1], true);
    EXPECT_EQ(NextReport(reports[0]), "ah");
    EXPECT_EQ(Ask(first, 'd', reports[0]), "ao");
    const Holder second = StartHolder('b', folder.Path(), reports[1], true);
    EXPECT_EQ(NextReport(reports[0]), "bw");
    ASSERT_EQ(unlink(lockFile.c_str()), 0);
    const Holder third = StartHolder('c', folder.Path(), reports[1], true);
    EXPECT_EQ(NextReport(reports[0]), "ch");
    const ino_t made = Lstat(lockFile).st_ino;
    EXPECT_EQ(Ask(first, 'n', reports[0]), "al");
    EXPECT_EQ(Ask(third, 'n', reports[0]), "cn");

    LetGo(first);
    EXPECT_EQ(NextReport(reports[0]), "af");
    // The second takes the removed file's lock, then waits for the third's.
    bool waits = false;
    for (int i = 0; i < kHungSeconds * 100 && !ReportWaiting(reports[0]); ++i) {
        if ((waits = WaitsForLockOf(second.pid, made))) break;
        poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(waits) << "the second run never waited for the new lock file";
    EXPECT_FALSE(ReportWaiting(reports[0])) << NextReport(reports[0]);
    LetGo(third);
    EXPECT_EQ(NextReport(reports[0]), "cf");
    EXPECT_EQ(NextReport(reports[0]), "bh");
    EXPECT_EQ(Ask(second, 'n', reports[0]), "bn");
    LetGo(second);
    EXPECT_EQ(NextReport(reports[0]), "bf");
    for (const Holder* holder : {&first, &second, &third}) {
        Finish(*holder);
    }
    close(reports[0]);
    close(reports[1]);
    EXPECT_EQ(Lstat(lockFile).st_ino, made);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
}

// Made under any umask, the lock file may be read by every user, whose runs
// lock it open for reading.
TEST(RunLockTest, TheLockFileEveryUserMayLockWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TempFolder folder;
        const std::string lockFile = folder.File(kLockFileName);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(kHungSeconds);
            umask(mask);
            platform::RunLock lock;
            _exit(lock.Acquire(Wide(folder.Path()), nullptr) ? 0 : kNotHeld);
        }
        ASSERT_EQ(EndOf(pid), 0);
        EXPECT_EQ(Lstat(lockFile).st_mode & 07777, 0644u);
        EXPECT_EQ(TryLock(folder.Path(), true), "held");
    }
}

// An immutable lock file, which no one may open for writing, is locked
// open for reading.
TEST(RunLockTest, AnImmutableLockFileIsLockedAllTheSame)
{
    TempFolder folder;
    const std::string lockFile = folder.File(kLockFileName);
    testsupport::WriteFile(lockFile, "");
    // The attribute is set, and taken off again for the folder's removal,
    // through a descriptor of the file.
    struct Immutable {
        int fd = -1;
        int flags = 0;
        bool set = false;
        ~Immutable()
        {
            flags &= ~FS_IMMUTABLE_FL;
            if (set && ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) ADD_FAILURE() << "the lock file stays immutable";
            if (fd >= 0) close(fd);
        }
    } immutable;
    immutable.fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(immutable.fd, 0);
    if (ioctl(immutable.fd, FS_IOC_GETFLAGS, &immutable.flags) != 0) {
        GTEST_SKIP() << "this file system keeps no file attributes: " << std::strerror(errno);
    }
    immutable.flags |= FS_IMMUTABLE_FL;
    immutable.set = ioctl(immutable.fd, FS_IOC_SETFLAGS, &immutable.flags) == 0;
    if (!immutable.set) {
        GTEST_SKIP() << "this file system refuses the immutable attribute: " << std::strerror(errno);
    }
    const int writable = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (writable >= 0) close(writable);
    ASSERT_LT(writable, 0) << "the immutable file may still be opened for writing";

    platform::RunLock lock;
    EXPECT_TRUE(lock.Acquire(Wide(folder.Path()), nullptr)) << platform::EncodeText(lock.FailureText());
    EXPECT_FALSE(FreeNow(lockFile));
    lock.Release();
    EXPECT_TRUE(FreeNow(lockFile));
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
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0644) == 0; },
         "a FIFO, not a regular file\n"},
        {"a folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0755) == 0; }, "Is a directory\n"},
        {"a link to a file",
         [](const std::string& p, const std::string& e) { return symlink(e.c_str(), p.c_str()) == 0; },
         "a symbolic link, not a regular file\n"},
        {"a link to a folder",
         [](const std::string& p, const std::string& e) {
             return symlink(std::filesystem::path(e).parent_path().c_str(), p.c_str()) == 0;
         },
         "a symbolic link, not a regular file\n"},
        {"a dangling link",
         [](const std::string& p, const std::string& e) { return symlink((e + "-missing").c_str(), p.c_str()) == 0; },
         "a symbolic link, not a regular file\n"},
        {"a character device",
         [](const std::string& p, const std::string&) {
             return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "a device, not a regular file\n"},
        {"a block device",
         [](const std::string& p, const std::string&) {
             return mknod(p.c_str(), S_IFBLK | 0666, makedev(7, 0)) == 0;
         },
         "a device, not a regular file\n"},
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
         "a socket, not a regular file\n"},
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

            EXPECT_EQ(TryLock(folder.Path(), asOtherUser), c.reason);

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

// The system call a traced process is stopped at, on its way in.
using SyscallEntry = decltype(__ptrace_syscall_info{}.entry);

// Takes the folder's lock in a child traced by this process, which stops it
// at every system call: at the first one that at() picks, on its way in,
// act() runs before the call goes on. The child's exit status: 0 when the
// lock was taken and the lock file's name leads to its file, kNotHeld when
// it was not taken, kLost when the name leads elsewhere. acted tells
// whether act() ran.
constexpr int kLost = 203;
constexpr int kCannotTrace = 204;
int LockTraced(const std::string& folder, const std::function<bool(pid_t, const SyscallEntry&)>& at,
               const std::function<void()>& act, bool& acted)
{
    acted = false;
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        alarm(kHungSeconds);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) _exit(kCannotTrace);
        platform::RunLock lock;
        if (!lock.Acquire(Wide(folder), nullptr)) {
            std::cerr << platform::EncodeText(lock.FailureText());
            _exit(kNotHeld);
        }
        _exit(lock.StillNamed() ? 0 : kLost);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        kill(pid, SIGKILL);
        EndOf(pid);
        return kCannotTrace;
    }
    for (int signal = 0;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0 || waitpid(pid, &status, 0) != pid) {
            kill(pid, SIGKILL);
            return EndOf(pid);
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // the child's own, passed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (!acted && ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY && at(pid, info.entry)) {
            act();
            acted = true;
        }
    }
}

// Whether the call's argument is the address of the path in the traced
// process.
bool PathIs(pid_t pid, uint64_t address, const std::string& path)
{
    std::string there(path.size() + 1, '\0');
    iovec local{&there[0], there.size()};
    iovec remote{reinterpret_cast<void*>(address), there.size()};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(there.size()) &&
           there == path + '\0';
}

// Another process changes the lock file's name at the worst moment, which
// the lock is stopped at: it makes the file between the open that found
// none and the make, or removes or replaces it between the open and the
// lock. The lock tries again, and holds the file then at the name.
TEST(RunLockTest, ALockFileChangedBetweenItsOpenAndItsLockIsTriedAgain)
{
    struct Case {
        const char* name;
        bool atMake;  // else at the first flock, the lock file's
        std::function<void(const std::string& lockFile, const std::string& elsewhere)> act;
    };
    const Case cases[] = {
        {"made by another run before the make", true,
         [](const std::string& l, const std::string&) { testsupport::WriteFile(l, ""); }},
        {"removed before the lock", false, [](const std::string& l, const std::string&) { unlink(l.c_str()); }},
        {"replaced before the lock", false,
         [](const std::string& l, const std::string& e) {
             testsupport::WriteFile(e + "/new", "");
             rename((e + "/new").c_str(), l.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder, elsewhere;
        const std::string lockFile = folder.File(kLockFileName);
        const auto at = [&](pid_t pid, const SyscallEntry& call) {
            if (!c.atMake) {
                return call.nr == SYS_flock;
            }
            const uint64_t make = O_CREAT | O_EXCL;
            return call.nr == SYS_openat && (call.args[2] & make) == make && PathIs(pid, call.args[1], lockFile);
        };
        ino_t left = 0;  // what the change left at the name; 0 for nothing
        const auto act = [&] {
            c.act(lockFile, elsewhere.Path());
            struct stat st;
            left = lstat(lockFile.c_str(), &st) == 0 ? st.st_ino : 0;
        };
        bool acted = false;
        const int end = LockTraced(folder.Path(), at, act, acted);
        ASSERT_NE(end, kCannotTrace) << "this machine refuses to trace the lock";
        EXPECT_TRUE(acted) << "the lock never came to the call";
        EXPECT_EQ(end, 0) << (end == kLost ? "the lock holds a file that lost its name" : "the lock was not taken");
        const struct stat st = Lstat(lockFile);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (left != 0) {
            EXPECT_EQ(st.st_ino, left) << "the lock made its own file over the one at the name";
        }
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{kLockFileName});
    }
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
        const char* reason;
    };
    const Case cases[] = {
        // The OS would see the folder before the NUL, another path.
        {"a path holding a NUL", withNul, "Invalid argument\n"},
        {"nothing there", Wide(folder.File("missing")), "No such file or directory\n"},
        {"a file", Wide(folder.File("file")), "Not a directory\n"},
    };
    for (const Case& c : cases) {
        platform::RunLock lock;
        EXPECT_FALSE(lock.Acquire(c.path, nullptr)) << c.name;
        EXPECT_EQ(platform::EncodeText(lock.FailureText()), c.reason) << c.name;
        EXPECT_FALSE(lock.Held()) << c.name;
        EXPECT_FALSE(lock.HoldsFolder()) << c.name;
        EXPECT_FALSE(lock.StillNamed()) << c.name;
    }
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"file"});
}

}  // namespace
