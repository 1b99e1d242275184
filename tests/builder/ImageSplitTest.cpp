// Splitting images into part files: the part table (names, addresses,
// sizes, erase sizes), the part bytes, and the refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/ImageFileNames.h"
#include "builder/ImageSplit.h"
#include "support/CallCapture.h"
#include "support/PackageBytes.h"
#include "support/TestSupport.h"

using testsupport::Capture;
using testsupport::FileExists;
using testsupport::MessageBoxes;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

// One mebibyte, 0x100000 or 1,048,576 bytes, the unit of the larger images and split sizes below.
constexpr uint32_t kMiB = 0x100000;

// Each test builds its own fixture, so the descriptor's image list starts empty and the part files
// land in a fresh work folder named "temp" inside a private temporary folder.
struct Fixture {
    TempFolder folder;
    std::string temp;
    CTimDescriptor descriptor;

    // The work folder has to exist before a split, since SplitImages writes its part files into
    // it; the refusal test removes it to make part creation fail.
    Fixture() : temp(folder.File("temp")) { mkdir(temp.c_str(), 0777); }

    // Adds an image whose file holds bytes, at the entry address.
    CImageDescription& Add(const std::string& path, const std::string& bytes, const std::wstring& entry,
                           uint32_t erase = 0, bool enable = true)
    {
        // The file is written whenever a path is given, even with no bytes, so "empty.bin" exists
        // as a zero-length file; only an image with neither path nor bytes gets no file.
        if (!bytes.empty() || !path.empty()) {
            WriteFile(path, bytes);
        }
        auto image = std::make_unique<CImageDescription>();
        image->SetIdName(L"KRNL");
        image->SetImagePath(Wide(path));
        // Entry and flash address start out equal; the sector test overwrites them afterwards
        // through the returned reference.
        image->SetFlashEntryAddress(entry);
        image->SetFlashAddress(entry);
        image->SetImageType(L"RAW");
        // The erase size is kept both as a number and as its text, e.g. 0x30000 and "0x00030000",
        // so the two agree as the part checks expect.
        image->EraseSizeValue = erase;
        image->EraseSize = CTimLib::FormatHex32(erase);
        image->ImageSize = static_cast<uint32_t>(bytes.size());
        image->Enable = enable;
        descriptor.m_Images.push_back(std::move(image));
        // The reference stays valid until the list is changed, which is why tests use it right
        // after Add and before Split.
        return *descriptor.m_Images.back();
    }

    testsupport::Outcome Split(uint32_t size, bool sectorAddresses = false)
    {
        // Capture collects the console output and the returned flag into an Outcome, so a failing
        // split can print what SplitImages said.
        return Capture([&] { return SplitImages(descriptor, size, Wide(temp), sectorAddresses); });
    }

    // Pointers in list order, read after a split, where an image's parts take its place and the
    // images after it follow them.
    std::vector<const CImageDescription*> Images() const
    {
        std::vector<const CImageDescription*> list;
        for (const auto& image : descriptor.m_Images) list.push_back(image.get());
        return list;
    }
};

// One expected row of the part table: file name in the work folder, flash address text, byte count
// and erase size text.
struct Part {
    std::string name;
    const wchar_t* flashAddress;
    uint32_t size;
    const wchar_t* eraseSize;
};

// Walks the descriptor's images beside the expected rows, so the list must hold exactly the parts;
// each part file must equal the next slice of source, and offset sums the sizes so the parts cover
// source end to end with no gap.
void ExpectParts(const Fixture& f, const std::string& source, const std::vector<Part>& expected)
{
    const auto images = f.Images();
    ASSERT_EQ(images.size(), expected.size());
    size_t offset = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const CImageDescription& part = *images[i];
        EXPECT_EQ(part.ImagePath, Wide(f.temp + "/" + expected[i].name));
        EXPECT_EQ(part.FlashAddress, expected[i].flashAddress);
        EXPECT_EQ(part.ImageSize, expected[i].size);
        EXPECT_EQ(part.EraseSize, expected[i].eraseSize);
        EXPECT_EQ(part.EraseSizeValue, CTimLib::ParseUInt32(expected[i].eraseSize));
        EXPECT_TRUE(part.Changed);
        // Every other field is the whole image's.
        EXPECT_EQ(part.IdName, L"KRNL");
        EXPECT_EQ(part.ImageType, L"RAW");
        EXPECT_TRUE(part.Enable);
        // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two byte
        // strings that can run to megabytes.
        EXPECT_TRUE(ReadFile(f.temp + "/" + expected[i].name) == source.substr(offset, expected[i].size));
        offset += expected[i].size;
    }
    EXPECT_EQ(offset, source.size());
}

// An image of exactly the split size, here 0x20000 bytes, and an empty one stay as they are, with
// their own path and erase size; only the disabled image leaves the list.
TEST(SplitImagesTest, ImagesUpToTheSplitSizeStayWhole)
{
    Fixture f;
    const std::string exact = Pattern(0x20000, 1);
    f.Add(f.folder.File("exact.bin"), exact, L"0x00100000", 0x30000);
    f.Add(f.folder.File("off.bin"), "x", L"0x00300000", 0, false);
    f.Add(f.folder.File("empty.bin"), "", L"0x00400000");
    const auto out = f.Split(0x20000);
    ASSERT_TRUE(out.result) << out.out;
    const auto images = f.Images();
    ASSERT_EQ(images.size(), 2u);  // the disabled image is dropped
    EXPECT_EQ(images[0]->ImagePath, Wide(f.folder.File("exact.bin")));
    EXPECT_EQ(images[0]->FlashAddress, L"0x00100000");
    EXPECT_EQ(images[0]->EraseSize, L"0x00030000");
    EXPECT_EQ(images[1]->ImagePath, Wide(f.folder.File("empty.bin")));
}

// 0x20001 bytes at a split size of 0x20000 give a full part at 0x100000 and a one-byte part at
// 0x100000 + 0x20000 = 0x120000; parts are named with 1_ and 2_ prefixes and their addresses carry
// ten hex digits.
TEST(SplitImagesTest, OneByteOverGivesAOneBytePart)
{
    Fixture f;
    const std::string bytes = Pattern(0x20001, 2);
    f.Add(f.folder.File("k.bin"), bytes, L"0x00100000", 0x40000);
    ASSERT_TRUE(f.Split(0x20000).result);
    // The erase size 0x40000 is shared out: the first part takes the split size 0x20000 and the
    // last part the remaining 0x40000 - 0x20000 = 0x20000.
    ExpectParts(f, bytes,
                {{"1_k.bin", L"0x0000100000", 0x20000, L"0x00020000"},
                 {"2_k.bin", L"0x0000120000", 1, L"0x00020000"}});
}

// Every part but the last takes the split size as its erase size; the last takes what the image's
// erase size leaves over, or zero when nothing is left: 10 MiB gives 4, 4 and 10 - 8 = 2 MiB,
// while 0 and 5 MiB both leave 0 for the third part.
TEST(SplitImagesTest, PartsTakeTheirShareOfTheEraseSize)
{
    const std::string bytes = Pattern(10 * kMiB, 3);
    struct Case {
        uint32_t erase;
        const wchar_t* eraseSizes[3];
    };
    for (const Case& c : {Case{0x00A00000, {L"0x00400000", L"0x00400000", L"0x00200000"}},
                          Case{0, {L"0x00400000", L"0x00400000", L"0x00000000"}},
                          Case{0x00500000, {L"0x00400000", L"0x00400000", L"0x00000000"}}}) {
        SCOPED_TRACE(c.erase);
        Fixture f;
        f.Add(f.folder.File("rootfs.img"), bytes, L"0x01000000", c.erase);
        const auto out = f.Split(4 * kMiB);
        ASSERT_TRUE(out.result) << out.out;
        ExpectParts(f, bytes,
                    {{"1_rootfs.img", L"0x0001000000", 4 * kMiB, c.eraseSizes[0]},
                     {"2_rootfs.img", L"0x0001400000", 4 * kMiB, c.eraseSizes[1]},
                     {"3_rootfs.img", L"0x0001800000", 2 * kMiB, c.eraseSizes[2]}});
    }
}

// 19 MiB + 5 bytes at 9 MiB give parts of 9, 9 and 1 MiB + 5 bytes at 0, 0x900000 and 0x1200000;
// the erase size of 20 MiB leaves 20 - 18 = 2 MiB, 0x200000, for the last part.
TEST(SplitImagesTest, PartsLargerThanTheCopyBlockAreWhole)
{
    Fixture f;
    const std::string bytes = Pattern(19 * kMiB + 5, 4);
    f.Add(f.folder.File("big.bin"), bytes, L"0x00000000", 0x1400000);
    f.Add(f.folder.File("small.bin"), "abc", L"0x02000000");
    ASSERT_TRUE(f.Split(9 * kMiB).result);
    const auto images = f.Images();
    ASSERT_EQ(images.size(), 4u);
    // The small image keeps its own path after the parts; it is popped off before ExpectParts,
    // which wants exactly the parts.
    EXPECT_EQ(images[3]->ImagePath, Wide(f.folder.File("small.bin")));
    f.descriptor.m_Images.pop_back();
    ExpectParts(f, bytes,
                {{"1_big.bin", L"0x0000000000", 9 * kMiB, L"0x00900000"},
                 {"2_big.bin", L"0x0000900000", 9 * kMiB, L"0x00900000"},
                 {"3_big.bin", L"0x0001200000", kMiB + 5, L"0x00200000"}});
}

// Two images both named fs.bin, from different folders, are each split in two (0x30000 bytes at
// 0x20000); the second image's parts carry the "(2)" suffix so no part file overwrites another.
TEST(SplitImagesTest, ImagesWithOneFileNameGetTheirOwnParts)
{
    Fixture f;
    mkdir(f.folder.File("a").c_str(), 0777);
    mkdir(f.folder.File("b").c_str(), 0777);
    const std::string first = Pattern(0x30000, 5);
    const std::string second = Pattern(0x30000, 6);
    f.Add(f.folder.File("a/fs.bin"), first, L"0x00100000");
    f.Add(f.folder.File("b/fs.bin"), second, L"0x00200000");
    ASSERT_TRUE(f.Split(0x20000).result);
    const auto images = f.Images();
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0]->ImagePath, Wide(f.temp + "/1_fs.bin"));
    EXPECT_EQ(images[2]->ImagePath, Wide(f.temp + "/1_fs(2).bin"));
    EXPECT_TRUE(ReadFile(f.temp + "/1_fs.bin") + ReadFile(f.temp + "/2_fs.bin") == first);
    EXPECT_TRUE(ReadFile(f.temp + "/1_fs(2).bin") + ReadFile(f.temp + "/2_fs(2).bin") == second);
}

// With sectorAddresses set, a part's sector advances by the split size over 512, 0x20000 / 512 =
// 0x100 sectors, so the 0x50000-byte image gives three parts at 0x1000, 0x1100 and 0x1200.
TEST(SplitImagesTest, SectorAddressedLayoutsGiveSectorAddresses)
{
    Fixture f;
    const std::string bytes = Pattern(0x50000, 7);
    // As the reader leaves a 64-bit layout's image: FlashAddress in sectors.
    CImageDescription& image = f.Add(f.folder.File("k.bin"), bytes, L"0x0000200000");
    image.SetFlashEntrySector(L"0x00001000");
    image.SetFlashAddress(L"0x00001000");
    // This image keeps a byte FlashAddress, which advances by 0x20000 per part, while its entry
    // sector advances by 0x100 like the first image's.
    CImageDescription& boot = f.Add(f.folder.File("v.bin"), bytes, L"0x0000400000");
    boot.SetIdName(L"VKTI");
    boot.SetFlashEntrySector(L"0x00002000");
    ASSERT_TRUE(f.Split(0x20000, true).result);
    const auto images = f.Images();
    ASSERT_EQ(images.size(), 6u);
    const wchar_t* sectors[] = {L"0x00001000", L"0x00001100", L"0x00001200"};
    const wchar_t* bootAddresses[] = {L"0x0000400000", L"0x0000420000", L"0x0000440000"};
    const wchar_t* bootSectors[] = {L"0x00002000", L"0x00002100", L"0x00002200"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i]->FlashAddress, sectors[i]) << i;
        EXPECT_EQ(images[i]->FlashEntrySector, sectors[i]) << i;
        EXPECT_EQ(images[3 + i]->FlashAddress, bootAddresses[i]) << i;
        EXPECT_EQ(images[3 + i]->FlashEntrySector, bootSectors[i]) << i;
    }
}

// Each case starts from its own fixture holding a 0x50000-byte image and a disabled one, breaks
// one thing, and checks the printed text, any message box and the image list.
TEST(SplitImagesTest, RefusalsLeaveTheListAsItWas)
{
    struct Case {
        const char* name;
        uint32_t size;
        bool sectorAddresses;
        bool missingFile;
        bool missingTemp;
        std::string out;     // printed, "%s" standing for the first image's path, "@" for the work folder
        std::wstring box;    // message box text, if any
    };
    // The last case asks for 0x20101 bytes, an odd count and so not a whole number of 512-byte
    // sectors, and is run with sector addresses requested.
    const std::vector<Case> cases = {
        {"split size 0", 0, false, false, false, "Error: images cannot be split by a size of 0.\n", L""},
        {"missing image file", 0x20000, false, true, false, "Error: Can't open  %s file!\n", L""},
        {"part cannot be created", 0x20000, false, false, true, "Open file failed:@/1_a.bin\n",
         L"Save a.bin Blf file Failed,Errorcode:2"},
        {"sectors of a size that is no whole sector count", 0x20100 + 1, true, false, false,
         "Error: split size 0x20101 is not a whole number of 512-byte sectors, so the parts of %s cannot be "
         "addressed.\n",
         L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string path = f.folder.File("a.bin");
        f.Add(path, Pattern(0x50000, 8), L"0x00100000");
        // A successful split would drop this disabled image, so a list still of two shows that
        // nothing was applied.
        f.Add(f.folder.File("off.bin"), "", L"0x00100000", 0, false);
        if (c.missingFile) {
            remove(path.c_str());
        }
        if (c.missingTemp) {
            // With the work folder gone the first part file cannot be opened, which gives both a
            // printed line and a message box.
            rmdir(f.temp.c_str());
        }
        MessageBoxes boxes;
        const auto out = f.Split(c.size, c.sectorAddresses);
        EXPECT_FALSE(out.result);
        std::string expected = c.out;
        // Each template holds at most one of each placeholder, so replacing the first occurrence
        // is enough.
        if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, path);
        if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, f.temp);
        EXPECT_EQ(out.out, expected);
        // An empty box text means no message box may appear at all.
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.texts.empty());
        } else {
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.box});
        }
        const auto images = f.Images();
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0]->ImagePath, Wide(path));
    }
}

// FileNameOf keeps what follows the last '/' or '\'; Claim hands a name out once, then puts "(n)"
// before the last extension, counting per name, so the third fs.bin becomes fs(3).bin even after
// fs(2).bin was claimed on its own and turned into fs(2)(2).bin.
TEST(ImageFileNamesTest, ANameIsHandedOutOnce)
{
    EXPECT_EQ(CImageFileNames::FileNameOf(L"/a/b/fs.bin"), L"fs.bin");
    EXPECT_EQ(CImageFileNames::FileNameOf(L"a\\b\\fs.bin"), L"fs.bin");
    EXPECT_EQ(CImageFileNames::FileNameOf(L"fs.bin"), L"fs.bin");
    CImageFileNames names;
    EXPECT_EQ(names.Claim(L"fs.bin"), L"fs.bin");
    EXPECT_EQ(names.Claim(L"fs.bin"), L"fs(2).bin");
    EXPECT_EQ(names.Claim(L"fs(2).bin"), L"fs(2)(2).bin");
    EXPECT_EQ(names.Claim(L"fs.bin"), L"fs(3).bin");
    EXPECT_EQ(names.Claim(L"FS.bin"), L"FS.bin");  // file names are case-sensitive here
    // A name whose only dot leads it is treated as having no extension, so the suffix goes at its
    // end.
    EXPECT_EQ(names.Claim(L".config"), L".config");
    EXPECT_EQ(names.Claim(L".config"), L".config(2)");
    EXPECT_EQ(names.Claim(L"noext"), L"noext");
    EXPECT_EQ(names.Claim(L"noext"), L"noext(2)");
}

}  // namespace
