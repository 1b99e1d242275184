// The work files and folders belong to the run: what already stands at their
// names in the program's folder (a link, a folder) is never written through.
// The links are put there before the tool starts, as the processing context
// makes "temp", "AbsBlfTemp" and the store file at start-up.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/PackageLayout.h"
#include "support/RsaTestKeys.h"

using namespace testsupport;

namespace {

// The builds that make each kind of work file.
enum class Build {
    kPlain,
    kCompressed,
    kOldFormat,
    kSplit,
    kMissingTimh,
    kSplitLongName,
    kSigned,
    kOldFormatManyAreas,  // a converted copy far larger than what the run prints
    kOldFormatLongExtendedBlock,  // the same, by its extended reserved data alone
};

// A file name of 254 bytes: with "1_" before it, a split part's name is one
// byte longer than a file system takes.
const std::string kLongName(254, 'b');

// An older-format layout of one image and the flasher settings it names;
// sections holds more of its sections.
void WriteOldFormatLayout(const ToolCopy& tool, const std::string& sections = std::string())
{
    WriteFile(tool.Folder() + "/flasher.ini",
              "[DEV_HEADER_0]\nBlock_Size_0 = 0x20000\nFlashFamily = NAND\nNumber_of_Blocks_0 = 1024\n"
              "Data Area Size = 2048\nSpare Area Size = 64\n[INTEL_FLASHER_INPUT_FILE]\nKXP_Sector_Size = 8192\n");
    WriteFile(tool.Folder() + "/a.bin", Pattern(3 * kSector + 7, 1));
    const std::string k = "1 Image ";
    WriteFile(tool.Folder() + "/old.blf",
              "[TIM Configuration]\nVersion = 0x00030102\nTrusted = 0\nIssue Date = 0x20240101\n"
              "OEM UniqueID = 0x12345678\nProcessor Type = NLT07x\nBoot Flash Signature = 0x4E414E0D\n"
              "Number of Images = 1\nNumber of Keys = 0\n"
              "[Varsic Flasher Properties]\nFlash Configuration File Path = flasher.ini\n[Image List]\n" +
                  k + "Enable = 1\n" + k + "ID Name = AAAA\n" + k + "Image ID = 0x41414141\n" + k +
                  "Next Image ID = 0xFFFFFFFF\n" + k + "Path = a.bin\n" + k + "Flash Entry Address = 0x00100000\n" +
                  k + "Load Address = 0xFFFFFFFF\n" + k + "Type = RAW\n" + k + "Erase Size = 0x40000\n" + k +
                  "Partition Number = 1\n" + k + "Image Size To CRC in bytes = 0\n" + sections);
}

// Writes the build's layout and images; the tool's arguments.
std::vector<std::string> Prepare(const ToolCopy& tool, Build build)
{
    std::string split = "0x100000";
    std::string layoutName = "layout.blf";
    std::vector<std::string> key;
    Layout layout;
    switch (build) {
    case Build::kPlain:
        layout.images = {{"KERN", "0x4B45524E", "kern.bin", Pattern(5000, 8)}};
        break;
    case Build::kSigned:
        layout.images = {{"KERN", "0x4B45524E", "kern.bin", Pattern(5000, 8)}};
        WriteFile(tool.File("key.pem"), Pem(TestKey("1024"), PemForm::kTraditional));
        key = {"-s", "key.pem"};
        break;
    case Build::kCompressed:
        // The platform that compresses its LZMA-typed images.
        layout.processor = "NLT118";
        layout.images = {{"ROOT", "0x524F4F54", "root.bin", Pattern(40000, 3), "0x00100000", "RAW_LZMA"}};
        break;
    case Build::kOldFormat:
        WriteOldFormatLayout(tool);
        layoutName = "old.blf";
        break;
    case Build::kOldFormatManyAreas:
        // Lines of their own in the copy for each area, none on the console.
        WriteOldFormatLayout(tool, "[Erase only Area]\nErase Area Num = 500\n");
        layoutName = "old.blf";
        break;
    case Build::kOldFormatLongExtendedBlock: {
        // A line of the copy for each line of the block, none on the console.
        std::string block = "Extended Reserved Data\nUsb\n";
        for (int i = 0; i < 2000; ++i) {
            block += "Port: " + std::to_string(i) + "\n";
        }
        WriteOldFormatLayout(tool, block + "End Usb\nEnd Extended Reserved Data\n");
        layoutName = "old.blf";
        break;
    }
    case Build::kSplit:
        // Split by the command line's size: parts "1_big.bin" and on.
        layout.processor = "NLT115";
        layout.images = {{"BIGI", "0x42494749", "big.bin", Pattern(2 * 0x20000 + 100, 1), "0x00200000"}};
        split = "0x20000";
        break;
    case Build::kSplitLongName:
        layout.processor = "NLT115";
        layout.images = {{"BIGI", "0x42494749", kLongName, Pattern(2 * 0x20000 + 100, 1), "0x00200000"}};
        split = "0x20000";
        break;
    case Build::kMissingTimh:
        // Its file is made empty in "temp", as its folder cannot take it;
        // the build then refuses the image.
        layout.images = {{"TIMH", "0x54494D48", "missing/timh.bin", "", "0x00000000", "RAW", true, "", false}};
        break;
    }
    if (layoutName == "layout.blf") {
        WriteLayout(tool, layout, layoutName);
    }
    std::vector<std::string> args = {"-f", layoutName, "-i", split};
    args.insert(args.end(), key.begin(), key.end());
    args.insert(args.end(), {"-o", "out.kxp"});
    return args;
}

// What is put at the work file's name before the run.
// A second name of the user's read-only file (kReadOnlyFileLink) must leave
// that file's mode as it was.
enum class Standing { kLinkToFile, kDanglingLink, kLinkToFolder, kFolder, kReadOnlyFileLink };

void Plant(const std::string& path, Standing standing, const std::string& elsewhere)
{
    // The work folder the name lies in, when it is not itself the name.
    const std::string parent = path.substr(0, path.rfind('/'));
    mkdir(parent.c_str(), 0777);
    switch (standing) {
    case Standing::kLinkToFile:
        ASSERT_EQ(symlink((elsewhere + "/victim").c_str(), path.c_str()), 0);
        break;
    case Standing::kDanglingLink:
        ASSERT_EQ(symlink((elsewhere + "/missing").c_str(), path.c_str()), 0);
        break;
    case Standing::kLinkToFolder:
        ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
        break;
    case Standing::kFolder:
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
        break;
    case Standing::kReadOnlyFileLink:
        ASSERT_EQ(chmod((elsewhere + "/victim").c_str(), 0444), 0);
        ASSERT_EQ(link((elsewhere + "/victim").c_str(), path.c_str()), 0);
        break;
    }
}

unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(WorkFileTest, WhatStandsAtAWorkFilesNameIsNeverWrittenThrough)
{
    struct Case {
        const char* name;  // in the program's folder
        Build build;
        Standing standing;
        // Empty: the run ends as a run without it does, with the same
        // package. Otherwise it fails with this text ("@" for the program's
        // folder).
        std::string failure;
    };
    const char* const kNotRegular = ", which is not a regular file.\n";
    const Case cases[] = {
        {"temp/BinFile.bin", Build::kPlain, Standing::kLinkToFile, ""},
        {"temp/BinFile.bin", Build::kPlain, Standing::kDanglingLink, ""},
        {"AbsBlfTemp/root.bin.lzma", Build::kCompressed, Standing::kLinkToFile, ""},
        {"AbsBlfTemp/root.bin.lzma", Build::kCompressed, Standing::kDanglingLink, ""},
        {"AbsBlfTemp/Cvt_old.blf", Build::kOldFormat, Standing::kLinkToFile, ""},
        {"temp/1_big.bin", Build::kSplit, Standing::kLinkToFile, ""},
        {"temp/2_big.bin", Build::kSplit, Standing::kDanglingLink, ""},
        {"temp/timh.bin", Build::kMissingTimh, Standing::kLinkToFile, ""},
        {"temp", Build::kSplit, Standing::kLinkToFolder, ""},
        {"AbsBlfTemp", Build::kCompressed, Standing::kLinkToFolder, ""},
        {"AbsBlfTemp", Build::kOldFormat, Standing::kLinkToFolder, ""},
        {"kxp.bin", Build::kPlain, Standing::kLinkToFile, ""},
        {"kxp.bin", Build::kPlain, Standing::kDanglingLink, ""},
        {"kxp.bin", Build::kPlain, Standing::kReadOnlyFileLink, ""},
        {"temp/users.bin", Build::kPlain, Standing::kReadOnlyFileLink, ""},
        {"AbsBlfTemp/users.bin", Build::kCompressed, Standing::kReadOnlyFileLink, ""},
        {"temp/BinFile.bin", Build::kPlain, Standing::kReadOnlyFileLink, ""},
        {"temp/BinFile.bin", Build::kPlain, Standing::kFolder,
         std::string("Unable to replace @/temp/BinFile.bin") + kNotRegular + "DoTarvokfileforWebUpgrade failed.\n"},
        {"AbsBlfTemp/root.bin.lzma", Build::kCompressed, Standing::kFolder,
         std::string("Unable to replace @/AbsBlfTemp/root.bin.lzma") + kNotRegular +
             "Can not open output file\nCompress file failed:@/root.bin\nCompressSpecLzmaImage failed.\n"},
        {"AbsBlfTemp/Cvt_old.blf", Build::kOldFormat, Standing::kFolder,
         std::string("Unable to replace @/AbsBlfTemp/Cvt_old.blf") + kNotRegular +
             "Unable to write file: @/AbsBlfTemp/Cvt_old.blf\n"},
        {"temp/1_big.bin", Build::kSplit, Standing::kFolder,
         std::string("Unable to replace @/temp/1_big.bin") + kNotRegular},
        {"temp/timh.bin", Build::kMissingTimh, Standing::kFolder,
         std::string("Unable to replace @/temp/timh.bin") + kNotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(static_cast<int>(c.standing)));
        const ToolCopy tool;
        const std::vector<std::string> args = Prepare(tool, c.build);
        const RunResult alone = tool.Run(args);
        const bool built = Succeeded(alone);
        ASSERT_EQ(built, c.build != Build::kMissingTimh) << alone.out << alone.err;
        const std::string package = built ? ReadFile(tool.Folder() + "/out.kxp") : std::string();
        ASSERT_TRUE(!built || unlink((tool.Folder() + "/out.kxp").c_str()) == 0);

        const TempFolder elsewhere;
        WriteFile(elsewhere.File("victim"), "not the run's");
        Plant(tool.Folder() + "/" + c.name, c.standing, elsewhere.Path());
        const unsigned victimMode = ModeOf(elsewhere.File("victim"));
        const RunResult r = tool.Run(args);
        if (c.failure.empty()) {
            EXPECT_EQ(r.exitCode, alone.exitCode);
            EXPECT_EQ(r.out, alone.out);
            EXPECT_EQ(r.err, alone.err);
            EXPECT_EQ(FileExists(tool.Folder() + "/out.kxp"), built);
            EXPECT_TRUE(!built || ReadFile(tool.Folder() + "/out.kxp") == package);
        } else {
            std::string failure = c.failure;
            for (size_t at; (at = failure.find('@')) != std::string::npos;) {
                failure.replace(at, 1, tool.Folder());
            }
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.out, failure)) << r.out;
            EXPECT_FALSE(FileExists(tool.Folder() + "/out.kxp"));
        }
        // Compared whole: a victim overwritten with package bytes would flood
        // the log.
        EXPECT_TRUE(ReadFile(elsewhere.File("victim")) == "not the run's");
        EXPECT_EQ(Entries(elsewhere.Path()), std::set<std::string>{"victim"});
        EXPECT_EQ(ModeOf(elsewhere.File("victim")), victimMode);
        ExpectWorkFilesGone(tool);
    }
}

// What keeps a run from making or writing its work file.
enum class Obstacle {
    // The run is another user's, who may read but not write the program's
    // folder, where "temp" and "AbsBlfTemp" stand writable...
    kProgramFolder,
    kTemp,        // ...or "temp" stands read-only
    kAbsBlfTemp,  // ...or "AbsBlfTemp" stands read-only
    kName,           // the build's own names: one is longer than a file system takes
    kFileSizeLimit,  // no file the run writes may grow past the case's limit
    // "AbsBlfTemp" is a file system of its own without room for the package,
    // whose work file is copied there out of the store, as no rename
    // reaches it
    kSmallFileSystem,
};

// The program's folder as the other user finds it: read-only, with the
// work folders standing, and the lock file, which the run could not make;
// with "kxp.bin" as the output, that file too, which the run could not
// make either but may rewrite in place.
void StandReadOnly(const ToolCopy& tool, Obstacle obstacle, bool ownOutput)
{
    for (const char* folder : {"temp", "AbsBlfTemp"}) {
        const bool readOnly = (obstacle == Obstacle::kTemp && std::string(folder) == "temp") ||
                              (obstacle == Obstacle::kAbsBlfTemp && std::string(folder) == "AbsBlfTemp");
        ASSERT_EQ(mkdir(tool.File(folder).c_str(), 0700), 0);
        ASSERT_EQ(chmod(tool.File(folder).c_str(), readOnly ? 0555 : 0777), 0);
    }
    std::vector<std::string> writable = {kLockFileName};
    if (ownOutput) {
        writable.push_back("kxp.bin");
    }
    for (const std::string& name : writable) {
        WriteFile(tool.File(name), "");
        ASSERT_EQ(chmod(tool.File(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(tool.Executable().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tool.Folder().c_str(), 0555), 0);
}

// The entries of the program's folder but its lock file, which a run may
// make and keep.
std::set<std::string> ProgramEntries(const ToolCopy& tool)
{
    std::set<std::string> names = Entries(tool.Folder());
    names.erase(kLockFileName);
    return names;
}

// A file system of its own, of two pages, mounted at a new folder; none
// where the test may not mount one.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& folder) : m_Folder(folder)
    {
        m_Mounted = mkdir(folder.c_str(), 0700) == 0 &&
                    mount("tarvok-test", folder.c_str(), "tmpfs", 0, "size=8k") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_Mounted) {
            umount2(m_Folder.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return m_Mounted; }

private:
    std::string m_Folder;
    bool m_Mounted = false;
};

// A work file that cannot be made or written fails the run with a line that
// names it, and none that names the output, which was never opened; the
// run leaves nothing it made: the program's folder holds what it held, the
// work folders that stood there are empty, and there is no output.
TEST(WorkFileTest, AWorkFileThatCannotBeMadeOrWrittenIsNamed)
{
    struct Case {
        const char* name;
        Build build;
        Obstacle obstacle;
        bool ownOutput;    // "kxp.bin" is the output; else a file in a folder of the test's
        long long limit;   // kFileSizeLimit: the size no file may pass
        std::string line;  // "@" for the program's folder
    };
    // A header sector and the image's one sector: room for the unsigned
    // package, not for its signature sector.
    const long long unsignedPackage = 2 * kSector;
    const Case cases[] = {
        {"kxp.bin", Build::kPlain, Obstacle::kProgramFolder, false, -1, "Open file failed:@/kxp.bin\n"},
        {"kxp.bin as the output", Build::kPlain, Obstacle::kAbsBlfTemp, true, -1,
         "Open file failed:@/AbsBlfTemp/kxp.bin\n"},
        {"the store file", Build::kPlain, Obstacle::kTemp, false, -1, "Open file failed:@/temp/BinFile.bin\n"},
        {"a compressed copy", Build::kCompressed, Obstacle::kAbsBlfTemp, false, -1,
         "Open file failed:@/AbsBlfTemp/root.bin.lzma\n"},
        {"the converted copy", Build::kOldFormat, Obstacle::kAbsBlfTemp, false, -1,
         "Unable to write file: @/AbsBlfTemp/Cvt_old.blf\n"},
        {"a split part", Build::kSplitLongName, Obstacle::kName, false, -1,
         "Open file failed:@/temp/1_" + kLongName + "\n"},
        // Limits past what the run prints: its console is a file as well.
        {"a compressed copy, written", Build::kCompressed, Obstacle::kFileSizeLimit, false, 16384,
         "Write file failed:@/AbsBlfTemp/root.bin.lzma\n"},
        {"the converted copy, written", Build::kOldFormatManyAreas, Obstacle::kFileSizeLimit, false, 16384,
         "Write file failed:@/AbsBlfTemp/Cvt_old.blf\n"},
        {"the converted copy, written in its extended reserved data", Build::kOldFormatLongExtendedBlock,
         Obstacle::kFileSizeLimit, false, 16384,
         "Write file failed:@/AbsBlfTemp/Cvt_old.blf\nConvertExtendedReservedDataBlock failed..\n"},
        {"kxp.bin, signed", Build::kSigned, Obstacle::kFileSizeLimit, false, unsignedPackage,
         "Write file failed:@/kxp.bin\n"},
        {"kxp.bin as the output, signed", Build::kSigned, Obstacle::kFileSizeLimit, true, unsignedPackage,
         "Write file failed:@/AbsBlfTemp/kxp.bin\n"},
        {"kxp.bin as the output, copied out of the store", Build::kPlain, Obstacle::kSmallFileSystem, true, -1,
         "Write file failed:@/AbsBlfTemp/kxp.bin\n"},
    };
    const bool canHandOver = geteuid() == 0 && getpwuid(kOtherUser) != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool otherUser = c.obstacle == Obstacle::kProgramFolder || c.obstacle == Obstacle::kTemp ||
                               c.obstacle == Obstacle::kAbsBlfTemp;
        if (otherUser && !canHandOver) {
            std::cout << "left out: " << c.name << " needs root and user " << kOtherUser << "\n";
            continue;
        }
        const ToolCopy tool;
        std::vector<std::string> args = Prepare(tool, c.build);
        std::optional<SmallFileSystem> small;
        if (c.obstacle == Obstacle::kSmallFileSystem) {
            small.emplace(tool.File("AbsBlfTemp"));
            if (!small->Mounted()) {
                std::cout << "left out: " << c.name << " needs to mount a file system\n";
                continue;
            }
        }
        const TempFolder outside;
        ASSERT_EQ(chmod(outside.Path().c_str(), 0777), 0);
        args.resize(args.size() - 2);
        if (!c.ownOutput) {
            args.insert(args.end(), {"-o", outside.File("out.kxp")});
        }
        RunOptions options;
        options.fileSizeLimit = c.obstacle == Obstacle::kFileSizeLimit ? c.limit : -1;
        options.asOtherUser = otherUser;
        if (otherUser) {
            StandReadOnly(tool, c.obstacle, c.ownOutput);
        }
        const std::set<std::string> before = ProgramEntries(tool);
        const std::string output = c.ownOutput ? tool.File("kxp.bin") : outside.File("out.kxp");

        const RunResult r = tool.Run(args, options);
        std::string line = c.line;
        line.replace(line.find('@'), 1, tool.Folder());
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, line)) << r.out;
        EXPECT_FALSE(Contains(r.out, "failed:" + output + "\n")) << r.out;
        EXPECT_EQ(ProgramEntries(tool), before);
        if (otherUser) {
            EXPECT_TRUE(Entries(tool.File("temp")).empty());
            EXPECT_TRUE(Entries(tool.File("AbsBlfTemp")).empty());
        }
        EXPECT_TRUE(Entries(outside.Path()).empty());
        chmod(tool.Folder().c_str(), 0700);
    }
}

}  // namespace
