// How a run starts from what its caller hands it: standard descriptors left
// closed are never taken by a file of the run, and a run that cannot find
// its own folder is refused before it makes, opens or removes anything.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/PackageLayout.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

Layout PlainLayout()
{
    Layout layout;
    layout.flash = "Max_OTA_Image_Size = 0x2000000\n";
    layout.images = {{"KERN", "0x4B45524E", "kern.bin", Pattern(30000, 4)}};
    return layout;
}

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

const ClosedCase kClosedCases[] = {
    {"output", {1}},
    {"output and error", {1, 2}},
    {"input, output and error", {0, 1, 2}},
};

TEST(RunStartTest, ClosedStandardDescriptorsAreTakenByNoFileOfTheRun)
{
    const ToolCopy tool;
    WriteLayout(tool, PlainLayout());
    const std::vector<std::string> args = {"-f", "layout.blf", "-i", "0x100000", "-o", "out.kxp"};
    const RunResult plain = tool.Run(args);
    ASSERT_TRUE(Succeeded(plain)) << plain.out << plain.err;
    const std::string expected = ReadFile(tool.File("out.kxp"));

    // Another user's read-only file, which root could write through a hard
    // link put at the lock file's name.
    const std::string othersBytes = "another user's file";
    const std::string othersFile = tool.File("others");
    WriteFile(othersFile, othersBytes);
    chown(othersFile.c_str(), kOtherUser, kOtherGroup);
    chmod(othersFile.c_str(), 0444);

    const std::string lockFile = tool.File(kLockFileName);
    for (const ClosedCase& c : kClosedCases) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (linked ? ", lock file linked to another user's file" : ""));
            ASSERT_EQ(unlink(tool.File("out.kxp").c_str()), 0);
            ASSERT_EQ(unlink(lockFile.c_str()), 0);
            if (linked) {
                ASSERT_EQ(link(othersFile.c_str(), lockFile.c_str()), 0);
            }
            RunOptions options;
            options.closedDescriptors = c.closed;
            const RunResult run = tool.Run(args, options);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(ReadFile(tool.File("out.kxp")) == expected) << "not the package of a normal run";
            EXPECT_EQ(ReadFile(lockFile), linked ? othersBytes : "");
        }
    }
}

// A chain of folders under base whose path is longer than PATH_MAX, made
// and removed one folder at a time, as no call takes the whole path.
class DeepFolder {
public:
    explicit DeepFolder(const std::string& base)
    {
        int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kLevels && parent >= 0; ++level) {
            const int child = mkdirat(parent, kName.c_str(), 0755) == 0
                                  ? openat(parent, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : -1;
            close(parent);
            parent = child;
        }
        m_Descriptor = parent;
        if (m_Descriptor < 0) {
            ADD_FAILURE() << "cannot make the deep folder";
        }
        m_Base = base;
    }
    ~DeepFolder()
    {
        if (m_Descriptor >= 0) {
            close(m_Descriptor);
        }
        const int base = open(m_Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base >= 0) {
            RemoveTree(base, kName);
            close(base);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // The deepest folder, open.
    int Descriptor() const { return m_Descriptor; }

private:
    // 21 folders of 200 characters: past the 4096 bytes of PATH_MAX.
    static constexpr int kLevels = 21;
    static inline const std::string kName = std::string(200, 'd');

    static void RemoveTree(int parent, const std::string& name)
    {
        const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            std::vector<std::string> names;
            if (DIR* dir = fdopendir(dup(fd))) {
                while (const dirent* entry = readdir(dir)) {
                    const std::string entryName = entry->d_name;
                    if (entryName != "." && entryName != "..") {
                        names.push_back(entryName);
                    }
                }
                closedir(dir);
            }
            for (const std::string& entryName : names) {
                if (unlinkat(fd, entryName.c_str(), 0) != 0 && errno == EISDIR) {
                    RemoveTree(fd, entryName);
                }
            }
            close(fd);
        }
        unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }

    std::string m_Base;
    int m_Descriptor = -1;
};

// Every entry under the folder with its bytes ("" for a folder).
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        tree[fs::relative(entry.path(), folder).string()] = entry.is_directory() ? "" : ReadFile(entry.path());
    }
    return tree;
}

TEST(RunStartTest, ARunThatCannotFindItsFolderIsRefusedAndTouchesNothing)
{
    const ToolCopy tool;
    WriteLayout(tool, PlainLayout());

    // The copy in a folder whose path /proc/self/exe cannot give, started
    // through its descriptor.
    const DeepFolder deep(tool.Folder());
    ASSERT_GE(deep.Descriptor(), 0);
    {
        const int copy = openat(deep.Descriptor(), "Tarvok_WEB", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        ASSERT_GE(copy, 0);
        const std::string bytes = ReadFile(tool.Executable());
        const bool written = write(copy, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(copy);
        ASSERT_TRUE(written);
    }
    const int program = openat(deep.Descriptor(), "Tarvok_WEB", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);

    // The current folder holds the user's folders of the work folders'
    // names.
    const TempFolder user;
    for (const char* folder : {"temp", "temp/sub", "AbsBlfTemp", "TempSplit"}) {
        ASSERT_EQ(mkdir((user.Path() + "/" + folder).c_str(), 0755), 0);
    }
    WriteFile(user.File("temp/sub/notes.txt"), "notes");
    WriteFile(user.File("AbsBlfTemp/a.txt"), "a");
    WriteFile(user.File("TempSplit/b.txt"), "b");
    const std::map<std::string, std::string> before = Tree(user.Path());
    const char* const kRootFiles[] = {"/kxp.lock", "/kxp.bin"};
    std::map<std::string, bool> wereThere;
    for (const char* file : kRootFiles) {
        wereThere[file] = FileExists(file);
    }

    RunOptions options;
    options.workingFolder = user.Path();
    options.program = program;
    const RunResult run = tool.Run({"-f", tool.File("layout.blf"), "-i", "0x100000"}, options);
    close(program);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, std::string(kBanner) + "Unable to find the folder of this program: File name too long\n");
    EXPECT_EQ(Tree(user.Path()), before);
    for (const char* file : kRootFiles) {
        if (!wereThere[file] && FileExists(file)) {
            ADD_FAILURE() << "the run made " << file;
            unlink(file);
        }
    }
}

}  // namespace
