// How a run starts from what its caller hands it: standard descriptors left
// closed are never taken by a file of the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/PackageLayout.h"

using namespace testsupport;

namespace {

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

}  // namespace
