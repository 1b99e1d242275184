/*
 * Checks the conversion of older-format layout files into a new-format copy written with CR LF
 * line ends, and the build path that converts such a file and then parses the copy. A fixture owns
 * one OldBlfConversion and exposes its context, parser, flash settings, old descriptor and paths
 * as references, so tests can read what a conversion stored or change where it writes. OldText
 * builds an old file from a few knobs, Flasher builds a flasher settings file for a given family,
 * and the constant pieces assemble the expected copy section by section. Separate tests drive the
 * reserved-data and extended-reserved-data readers, the block writers against a disk that takes
 * nothing, and CConvertedFile's encoding and error reporting.
 */
#include "builder/OldBlfConvert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform/Text.h"
#include "support/CallCapture.h"
#include "support/TestSupport.h"

namespace {

using testsupport::Capture;
using testsupport::FileExists;
using testsupport::Outcome;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::Wide;
using testsupport::WriteFile;

// The text as the converted copy holds it: CR LF line ends.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // A CR goes before each LF and nothing else changes, so "a\nb" becomes "a\r\nb" and a CR
        // already in the text stays single.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// A conversion on the members of a context of its own, with the program's
// folder in a private folder.
class OldBlfConvertTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder.File(name); }

    // Writes the old file anew under the test folder each time, so a case can vary the text, then
    // runs the conversion under Capture to collect its result, output and any thrown message.
    Outcome Convert(const std::string& oldText, const std::string& oldName = "old.blf")
    {
        WriteFile(Path(oldName), oldText);
        // The files change between conversions; the cache must not answer.
        parser.UseText(nullptr);
        return Capture([&] { return ConvertOldBlf2New(context, Wide(Path(oldName))); });
    }

    // Reads the copy at its first path; while cvtPath is redirected this still names the original
    // file.
    std::string Converted() const { return ReadFile(Path("Cvt_old.blf")); }

    // folder is declared before conversion because the conversion is built from folder's paths and
    // members are initialized in declaration order.
    TempFolder folder;
    // Built with the copy's path and the folder the old file sits in; the references below alias
    // its members, so whatever a test assigns, such as cvtPath, is what the next conversion uses.
    OldBlfConversion conversion{Wide(folder.File("Cvt_old.blf")), Wide(folder.Path())};
    OldBlfContext& context = conversion.context;
    CBlfParser& parser = conversion.parser;
    FlashSettings& settings = conversion.flashSettings;
    CTimDescriptor& oldTim = conversion.oldBlfTimDescriptor;
    std::wstring& flasherPath = conversion.flasherSettingsPath;
    int32_t& blocks = conversion.numberOfBlocks0;
    uint32_t& startAddress = conversion.startAddress0;
    std::wstring& cvtPath = conversion.cvtBlfPath;
};

// The family is the one value varied; the block count 1024 read from here is checked against
// numberOfBlocks0, and the skip range and split size reappear in kOptions and kFlash.
std::string Flasher(const std::string& family)
{
    return "[DEV_HEADER_0]\nBlock_Size_0 = 0x40000\nFlashFamily = " + family +
           "\nNumber_of_Blocks_0 = 1024\nData Area Size = 2048\nSpare Area Size = 64\n"
           "[INTEL_FLASHER_INPUT_FILE]\nKXP_Sector_Size = 8192\n"
           "[Varsic Flasher Properties]\nSkip Block Number = 3-5\nMax_KXP_Split_Size = 0x800000\n";
}

// Knobs for OldText; eraseAreas and images only set the declared counts, since the text always
// holds keys for two areas and two images.
struct OldLayout {
    int trusted = 1;
    int eraseAreas = 2;
    int images = 2;
    std::string flasherPath = "flasher.ini";
};

std::string OldText(const OldLayout& o)
{
    std::string text = "[TIM Configuration]\nVersion = 0x00030102\nTrusted = " + std::to_string(o.trusted) +
                       "\nIssue Date = 0x20240101\nOEM UniqueID = 0x12345678\nProcessor Type = NLT07x\n"
                       "Boot Flash Signature = 0x4E414E0D\nVKT Save State BackUp Entry Address = 0x100\n"
                       "VKT Save State Flash Signature = 0x200\nVKT Save State Flash Entry Address = 0x300\n"
                       "Erase All Flash = 1\nNumber of Images = " +
                       std::to_string(o.images) + "\nNumber of Keys = 0\n";
    // A relative flasher path is taken from the old file's folder and an absolute one as it
    // stands, as RefusalsAndFailures checks.
    text += "[Varsic Flasher Properties]\nFlash Configuration File Path = " + o.flasherPath +
            "\nFlasherLoadAddress = 0xD1000000\n";
    text += "[DEV_HEADER_0]\nStart_Address_0 = 0x400\n";
    // The second area has no partition line, which the copy writes as partition -1 in kEraseAreas.
    text += "[Erase only Area]\nErase Area Num = " + std::to_string(o.eraseAreas) +
            "\n1 Erase Flash Start Address = 0x1000\n1 Erase Length = 0x2000\n1 Erase Area Partition = 1\n"
            "2 Erase Flash Start Address = 0x8000\n2 Erase Length = 0x4000\n";
    // The same word list as the first case of ReservedDataWordLists, one word per line and ending
    // in its terminator; the copy holds it as in kReserved.
    text += "[Reserved Data]\n0x4F505448\n2\n0x42494E44\n12\n0x1\n0x5465726D\n8\nEnd Reserved Data\n";
    // This USB block is what BuildRefusesConvertsAndParsesTheCopy swaps for one the copy's reader
    // refuses.
    text += "Extended Reserved Data\nUsb\nPort: 1\nEnd Usb\nEnd Extended Reserved Data\n";
    // Image 2 has no "Load Address".
    text += "[Image List]\n";
    // Two images are always written, so with Number of Images = 0 the copy lists none of them even
    // though their keys are present.
    for (int n = 1; n <= 2; ++n) {
        const std::string k = std::to_string(n) + " Image ";
        // The entry address text, e.g. 0x0100000 for image 1, is carried into the copy unchanged,
        // and the missing load address of image 2 comes out as NOT AVAILABLE in kImages.
        text += k + "Enable = 1\n" + k + "ID Name = IMG" + std::to_string(n) + "\n" + k + "Image ID = 0x494D470" +
                std::to_string(n) + "\n" + k + "Next Image ID = 0xFFFFFFFF\n" + k + "Path = img" +
                std::to_string(n) + ".bin\n" + k + "Flash Entry Address = 0x0" + std::to_string(n) + "00000\n" +
                (n == 1 ? k + "Load Address = 0x80000000\n" : "") + k + "Type = RAW\n" + k +
                "Erase Size = 0x40000\n" + k + "Partition Number = 0\n" + k + "Image Size To CRC in bytes = 0\n";
    }
    return text;
}

// The expected copy is pieced together from these constants in the order the converter writes its
// sections; kNandLines appears only for the NAND family and kSaveState only for a trusted file.
const std::string kHead =
    "[BLF_Version]\nBlf_Version_Number = V2.0.0\n[UE_Options]\nUE_Boot_Option = 0\n[Flash_Properties]\n";
const std::string kNandLines = "Flash_Block_Size = 0x40000\nFlash_NandID = 0x0\n";
const std::string kFlash =
    "Number_of_Blocks_0 = 1024\nStart_Address_0 = 0x400\nMax_Upload_Split_Size = 0x0\n"
    "Max_KXP_Split_Size = 0x800000\n";
const std::string kOptions =
    "Spare_Area_Size = 64\nData_Area_Size = 2048\nKXP_Sector_Size = 8192\n[Flash_Options]\n"
    "Skip_Blocks_Number = 3-5\nErase_All_Flash = 1\nReset_BBT = 0\n[TIM_Configuration]\n";
const std::string kSaveState =
    "VKT_Save_State_Flash_Signature = 0x200\nVKT_Save_State_Flash_Entry_Address = 0x300\n"
    "VKT_Save_State_BackUp_Entry_Address = 0x100\n";
const std::string kHeaderTail =
    "Boot_Flash_Signature = 0x4E414E0D\nProcessor_Type = NLT07x\nOEM_UniqueID = 0x12345678\n"
    "Issue_Date = 0x20240101\nVersion = 0x00030102\n";
// Present in the copy only when the declared area count is above zero.
const std::string kEraseAreas =
    "[EraseOnly_Option]\nTotal_Eraseonly_Areas = 2\n1_Eraseonly_Area_Size = 0x2000\n"
    "1_Eraseonly_Area_FlashStartAddress = 0x1000\n1_Eraseonly_Area_Partition = 1\n2_Eraseonly_Area_Size = 0x4000\n"
    "2_Eraseonly_Area_FlashStartAddress = 0x8000\n2_Eraseonly_Area_Partition = -1\n";
// "Port: 1" splits at its colon into the key and the text after it, leading space kept, joined by
// " = ", hence the two spaces in "Port =  1".
const std::string kReserved =
    "[Reserved_Data]\nAUTOBIND\nitem = 0x00000001\nEnd_AUTOBIND\nEnd_Reserved_Data\n"
    "[Extended_Reserved_Data]\nUsb\nPort =  1\nEnd_Usb\nEnd_Extended_Reserved_Data\n";
// Present in the copy only when images are declared.
const std::string kImages =
    "[Image_List]\n1_Image_Enable = 1\n1_Image_ID_Name = IMG1\n1_Image_Image_ID = 0x494D4701\n"
    "1_Image_Next_Image_ID = 0xFFFFFFFF\n1_Image_Path = img1.bin\n1_Image_Flash_Entry_Address = 0x0100000\n"
    "1_Image_Load_Address = 0x80000000\n1_Image_Type = RAW\n1_Image_Erase_Size = 0x40000\n"
    "1_Image_Partition_Number = 0\n1_Image_Size_To_CRC_in_bytes = 0\n"
    "2_Image_Enable = 1\n2_Image_ID_Name = IMG2\n2_Image_Image_ID = 0x494D4702\n"
    "2_Image_Next_Image_ID = 0xFFFFFFFF\n2_Image_Path = img2.bin\n2_Image_Flash_Entry_Address = 0x0200000\n"
    "2_Image_Load_Address = NOT AVAILABLE\n2_Image_Type = RAW\n2_Image_Erase_Size = 0x40000\n"
    "2_Image_Partition_Number = 0\n2_Image_Size_To_CRC_in_bytes = 0\n";

TEST_F(OldBlfConvertTest, ConvertedCopySectionBySection)
{
    struct Case {
        const char* what;
        std::string family;
        OldLayout old;
        std::string expected;
    };
    // Builds the configuration tail: counts, load address, the save-state lines only when trusted,
    // then the fixed header keys, with the Trusted flag last.
    const auto counts = [](int images, int trusted) {
        return "Number_of_Images = " + std::to_string(images) + "\nNumber_of_Keys = 0\n" +
               "FlasherLoadAddress = 0xD1000000\n" + (trusted ? kSaveState : "") + kHeaderTail +
               "Trusted = " + std::to_string(trusted) + "\n";
    };
    // The second and third cases declare zero areas and images, so neither the erase-only section
    // nor the image list appears in their copies.
    const std::vector<Case> cases = {
        {"NAND, trusted, two areas, two images", "NAND", {},
         kHead + kNandLines + kFlash + "Flash_Family = NAND\n" + kOptions + counts(2, 1) + kEraseAreas + kReserved +
             kImages},
        {"eMMC, untrusted, no areas, no images", "eMMC", {0, 0, 0},
         kHead + kFlash + "Flash_Family = eMMC\n" + kOptions + counts(0, 0) + kReserved},
        {"ONENAND has no NAND lines", "ONENAND", {1, 0, 0},
         kHead + kFlash + "Flash_Family = ONENAND\n" + kOptions + counts(0, 1) + kReserved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("flasher.ini"), Flasher(c.family));
        // The same fixture runs all three cases, so the old descriptor is reset to keep values
        // read in one case from showing in the next.
        oldTim.Reset();
        const Outcome o = Convert(OldText(c.old));
        ASSERT_TRUE(o.result) << o.out;
        EXPECT_EQ(Converted(), Crlf(c.expected));
        EXPECT_EQ(flasherPath, Wide(Path("flasher.ini")));
        EXPECT_EQ(settings.Flash_Family, Wide(c.family));
        // The block count comes from the flasher file, the start address 0x400 from the old file's
        // DEV_HEADER_0 section.
        EXPECT_EQ(blocks, 1024);
        EXPECT_EQ(startAddress, 0x400u);
        // The save-state keys are read only for a trusted file.
        EXPECT_EQ(oldTim.m_VktSaveStateFlashSignature, c.old.trusted ? L"0x200" : L"0x4D4D4308");
    }
}

TEST_F(OldBlfConvertTest, RefusalsAndFailures)
{
    // A family the old format does not know: nothing is written.
    WriteFile(Path("flasher.ini"), Flasher("nand"));
    // Lowercase "nand" is not among the families the old format knows, so the family is stored as
    // Unknown and the conversion returns false.
    Outcome o = Convert(OldText({}));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "ERROR:Unknown flash family:Unknown!\n");
    EXPECT_EQ(settings.Flash_Family, L"Unknown");
    EXPECT_EQ(Converted(), "");

    // No flasher settings file: raised before anything is written.
    OldLayout missing;
    // The missing relative path is resolved against the old file's folder, as the thrown message
    // shows.
    missing.flasherPath = "missing.ini";
    o = Convert(OldText(missing));
    // This failure is thrown rather than returned, so the outcome is checked through thrown and
    // message.
    EXPECT_TRUE(o.thrown);
    EXPECT_EQ(o.message, L"file " + Wide(Path("missing.ini")) + L" is not exist");
    EXPECT_EQ(Converted(), "");

    // An absolute flasher path is used as it stands.
    TempFolder elsewhere;
    WriteFile(elsewhere.File("abs.ini"), Flasher("eMMC"));
    OldLayout absolute;
    absolute.flasherPath = elsewhere.File("abs.ini");
    o = Convert(OldText(absolute));
    EXPECT_TRUE(o.result) << o.out;
    EXPECT_EQ(flasherPath, Wide(elsewhere.File("abs.ini")));
    EXPECT_EQ(settings.Flash_Family, L"eMMC");

    // A word list without its terminator: the header sections and erase-only
    // areas stay in the file.
    WriteFile(Path("flasher.ini"), Flasher("eMMC"));
    std::string unterminated = OldText({});
    // The 13 removed characters are the terminator word and the line after it.
    unterminated.replace(unterminated.find("0x5465726D\n8\n"), 13, "");
    o = Convert(unterminated);
    EXPECT_FALSE(o.result);
    EXPECT_TRUE(o.out.find("  Error: Terminator ID is incorrect or is missing.\n") != std::string::npos) << o.out;
    EXPECT_TRUE(o.out.find("ParseNLT07x_ReservedData failed..\n") != std::string::npos) << o.out;
    const std::string partial = Converted();
    // Sections are written as they are converted, so the copy keeps what came before the failing
    // reserved-data block and nothing from it onwards.
    EXPECT_NE(partial.find("[EraseOnly_Option]"), std::string::npos);
    EXPECT_EQ(partial.find("[Reserved_Data]"), std::string::npos);

    // The copy cannot be created: a failure, not a later parse of no file.
    cvtPath = Wide(folder.File("no-such-folder/Cvt_old.blf"));
    o = Convert(OldText({}));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "Unable to write file: " + folder.File("no-such-folder/Cvt_old.blf") + "\n");

    // A count that would make millions of lookups is refused.
    cvtPath = Wide(folder.File("Cvt_old.blf"));
    OldLayout many;
    // 2,000,000,000 declared images against the limit of 1000 is refused outright with a single
    // line.
    many.images = 2000000000;
    o = Convert(OldText(many));
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "Number of Images = 2000000000 is refused: at most 1000 entries are allowed\n");
}

// What a build does with an older-format file: a trusted one is refused
// before anything is written; else the copy is made and parsed, its image
// paths starting from the old file's folder. Each failure ends in its own
// line.
TEST_F(OldBlfConvertTest, BuildRefusesConvertsAndParsesTheCopy)
{
    struct Case {
        const char* what;
        OldLayout old;
        std::string family;
        std::string usbBlock;  // in place of the old file's USB block, when not empty
        bool result;
        std::string ending;  // the last lines printed
    };
    // Printed alone for a trusted file, with no copy written.
    const std::string refusal =
        "Error: trusted layout files of the older format cannot be built: their keys are not converted\n";
    const std::vector<Case> cases = {
        {"converted and parsed", {0, 2, 2}, "eMMC", "", true, "complete to parsing blf file\n\n"},
        {"trusted", {}, "eMMC", "", false, refusal},
        {"the conversion fails", {0, 2, 2}, "nand", "", false,
         "ERROR:Unknown flash family:Unknown!\n\nConvertOldBlf2New failed....\n"},
        {"the copy's block is refused by its reader", {0, 2, 2}, "eMMC", "Consumer ID\nX:1\nEnd Consumer ID\n",
         false, "ParseExtendedReservedData failed\nParseBlfFile failed for nlt07x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's copy is removed so FileExists below reflects only this run.
        std::filesystem::remove(Path("Cvt_old.blf"));
        WriteFile(Path("flasher.ini"), Flasher(c.family));
        std::string old = OldText(c.old);
        if (!c.usbBlock.empty()) {
            // The conversion accepts this block, but the copy's own reader then refuses it, so the
            // failure comes from parsing the copy.
            const std::string usb = "Usb\nPort: 1\nEnd Usb\n";
            old.replace(old.find(usb), usb.size(), c.usbBlock);
        }
        WriteFile(Path("old.blf"), old);
        parser.UseText(nullptr);
        const Outcome o = Capture([&] { return ConvertAndParseOldBlf(context, Wide(Path("old.blf")), 1); });
        EXPECT_EQ(o.result, c.result) << o.out;
        EXPECT_FALSE(o.thrown) << testing::PrintToString(o.message);
        EXPECT_GE(o.out.size(), c.ending.size());
        // The length is clamped with std::min so an output shorter than expected gives a failed
        // comparison instead of an out-of-range substr.
        EXPECT_EQ(o.out.substr(o.out.size() - std::min(o.out.size(), c.ending.size())), c.ending) << o.out;
        // Nothing at all is done with a trusted file.
        EXPECT_EQ(FileExists(Path("Cvt_old.blf")), c.old.trusted == 0);
        if (c.old.trusted) {
            EXPECT_EQ(o.out, refusal);
        }
        // The converted-copy flag reads false after every run, success or failure.
        EXPECT_FALSE(parser.m_bConvertedCopy);
        if (c.result) {
            // Image paths in the copy are relative; after parsing they start from the old file's
            // folder, so img1.bin becomes Path("img1.bin").
            const ImageList& images = parser.m_TimDescriptor.m_Images;
            ASSERT_EQ(images.size(), 2u);
            EXPECT_EQ(images.front()->GetImagePath(), Wide(Path("img1.bin")));
        }
    }
}

const std::string kRule = "////////////////////////////////////////////////////////////\n";
// The size error as printed, framed above and below by the rule line.
const std::string kSizeError = kRule + "  Error: Package size not consistent with supplied field values.\n" + kRule;

// Each case's words become lines of a [Reserved Data] section, followed by End Reserved Data and
// one more word, so a list without a terminator runs on into them; the packages, their data words
// and the printed lines are compared.
TEST_F(OldBlfConvertTest, ReservedDataWordLists)
{
    struct Package {
        std::wstring id;
        std::vector<std::wstring> words;
    };
    struct Case {
        const char* what;
        std::string words;  // one per line
        bool result;
        std::vector<Package> packages;
        std::string printed;  // between the begin and complete lines
    };
    // In the first case the count 2 covers the one package and the terminator; declaring 3 prints
    // this error, yet parsing still succeeds.
    const std::string countError3 = kRule +
                                    "  Error: Number of Reserved Area Packages 2 does not equal the number of "
                                    "headers 3\n" +
                                    kRule;
    // The size word counts the bytes of identifier, size and data words: 12 is three 4-byte words,
    // so one data word, while 24 asks for four data words of which only three remain.
    const std::vector<Case> cases = {
        {"one package, the terminator counted", "0x4F505448 2 0x42494E44 12 0x1 0x5465726D 8", true,
         {{L"0x42494E44", {L"0x00000001"}}}, ""},
        {"declared count 3", "0x4F505448 3 0x42494E44 12 0x1 0x5465726D", true,
         {{L"0x42494E44", {L"0x00000001"}}}, countError3},
        {"size word 10 wraps and takes words up to the terminator", "0x4F505448 2 0x42494E44 10 0x1 0x2 0x3 0x5465726D",
         true, {{L"0x42494E44", {L"0x00000001", L"0x00000002", L"0x00000003"}}}, kSizeError},
        {"a data word 'Term' ends the list", "0x4F505448 2 0x4750494F 16 0x5465726D 0x2", true,
         {{L"0x4750494F", {}}}, kSizeError},
        {"an identifier where the size is expected starts a package",
         "0x4F505448 3 0x42494E44 0x55415254 12 0x7 0x5465726D", true,
         {{L"0x42494E44", {}}, {L"0x55415254", {L"0x00000007"}}}, ""},
        {"no header", "5 0x42494E44 12 0x1 0x5465726D", true, {}, ""},
        // Without a terminator the lines after the list are words too: here
        // "End Reserved Data" (0) and DDrH start packages of their own...
        {"header without terminator", "0x4F505448 2 0x42494E44 12 0x1", false,
         {{L"0x42494E44", {L"0x00000001"}}, {L"0x00000000", {}}, {L"0x44447248", {}}}, ""},
        // ...and here they fill the open package, which stays short.
        {"header without terminator, a package left short", "0x4F505448 2 0x42494E44 24 0x1", false,
         {{L"0x42494E44", {L"0x00000001", L"0x00000000", L"0x44447248"}}}, kSizeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "[TIM Configuration]\nA = 1\n[Reserved Data]\n";
        // Spaces become line breaks, one word per line as the old format holds them.
        for (char ch : c.words) {
            text += ch == ' ' ? '\n' : ch;
        }
        text += "\nEnd Reserved Data\n0x44447248\n";
        WriteFile(Path("words.blf"), text);
        const Outcome o = Capture([&] { return ParseNLT07x_ReservedData(context, Wide(Path("words.blf"))); });
        EXPECT_EQ(o.result, c.result);
        const std::string begin = "Parsing Reserved data.....\nbegin to parsing reserved data\n";
        if (c.result) {
            EXPECT_EQ(o.out, begin + c.printed + "complete to parsing reserved data\n");
        } else {
            // A missing terminator prints its framed error after anything the case itself printed,
            // and the parse returns false.
            EXPECT_EQ(o.out, begin + c.printed + kRule + "  Error: Terminator ID is incorrect or is missing.\n" + kRule);
        }
        ASSERT_EQ(oldTim.m_ReservedPackages.size(), c.packages.size());
        auto it = oldTim.m_ReservedPackages.begin();
        for (const Package& expected : c.packages) {
            // The packages are held by pointer; the iterator walks them alongside the expected
            // list, whose size was checked above.
            const CReservedPackageData& package = **it++;
            EXPECT_EQ(package.m_PackageId, expected.id);
            EXPECT_EQ(std::vector<std::wstring>(package.m_DataList.begin(), package.m_DataList.end()),
                      expected.words);
            // Each data word gets a field of its own, and every field is named item.
            ASSERT_EQ(package.m_FieldList.size(), expected.words.size());
            for (const CReservedPackageData::Field& field : package.m_FieldList) {
                EXPECT_EQ(field.first, L"item");
            }
        }
    }
    // The file cannot be read.
    const Outcome o = Capture([&] { return ParseNLT07x_ReservedData(context, Wide(Path("none.blf"))); });
    EXPECT_FALSE(o.result);
    // A missing file fails right after the first line, with a blank line before the error.
    EXPECT_EQ(o.out, "Parsing Reserved data.....\n\nOpen blf file " + Path("none.blf") + " failed\n");
}

TEST_F(OldBlfConvertTest, ExtendedReservedDataBlocks)
{
    struct Case {
        const char* what;
        std::string old;
        std::string converted;
    };
    // In the first case "Address: a:b" splits at its last colon into "Address: a" and "b"; "stray:
    // outside" lies between blocks and the Uart lines follow the end marker, so neither is copied,
    // and block names have their spaces replaced by underscores.
    const std::vector<Case> cases = {
        {"vendor request is not the USB block, the last ':' splits, lines without ':' dropped",
         "Extended Reserved Data\nUsb Vendor Request\nbmRequestType: 0x40\nno colon here\nEnd Usb Vendor Request\n"
         "stray: outside\nUsb\nAddress: a:b\nEnd Usb\nClock Enable\nX:1\nEnd Clock Enable\n"
         "Trust_Zone_Regid\nR: 2\nEnd Trust_Zone_Regid\nEnd Extended Reserved Data\nUart\nP: 1\n",
         "[Extended_Reserved_Data]\nUsb_Vendor_Request\nbmRequestType =  0x40\nEnd_Usb_Vendor_Request\n"
         "Usb\nAddress: a = b\nEnd_Usb\nClock_Enable\nX = 1\nEnd_Clock_Enable\nTrust_Zone_Regid\nR =  2\n"
         "End_Trust_Zone_Regid\nEnd_Extended_Reserved_Data\n"},
        {"the input ends inside a block", "Extended Reserved Data\nResume DDR\nA: 1\n",
         "[Extended_Reserved_Data]\nResume_DDR\nA =  1\n"},
        {"no block at all", "[TIM Configuration]\nA = 1\n", ""},
    };
    // Each case writes through a fresh file and reader; a case with no block at all still succeeds
    // and writes nothing, and one that ends inside a block writes no end lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("ext.blf"), c.old);
        CConvertedFile out;
        ASSERT_TRUE(out.Open(Wide(Path("ext.txt"))));
        CBlfParser reader;
        const Outcome o = Capture([&] { return ConvertExtendedReservedDataBlock(reader, Wide(Path("ext.blf")), out); });
        EXPECT_TRUE(o.result);
        EXPECT_EQ(o.out, "Parsing ExtendedReservedData\ncomplete to parse ExtendedReservedData\n");
        // The file is closed before reading it back, and Close reports whether everything written
        // reached the file.
        EXPECT_TRUE(out.Close());
        EXPECT_EQ(ReadFile(Path("ext.txt")), Crlf(c.converted));
    }
    CConvertedFile out;
    ASSERT_TRUE(out.Open(Wide(Path("ext.txt"))));
    CBlfParser reader;
    const Outcome o = Capture([&] { return ConvertExtendedReservedDataBlock(reader, Wide(Path("none.blf")), out); });
    // An unreadable input returns false with its own error line.
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "Parsing ExtendedReservedData\n\nOpen blf file failed\n");
}

// Both block writers report a copy that has not taken their text, and the
// conversion stops at the first of them, naming the copy, then the block.
TEST_F(OldBlfConvertTest, BlockWritersReportACopyThatCannotBeWritten)
{
    // The test relies on /dev/full, where opening succeeds but every write fails.
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    WriteFile(Path("ext.blf"), "Extended Reserved Data\nUsb\nPort: 1\nEnd Usb\nEnd Extended Reserved Data\n");
    CTimDescriptor withPackage;
    // One package with one data word gives the reserved-data writer something to write.
    withPackage.m_ReservedPackages.push_back(std::make_unique<CReservedPackageData>());
    withPackage.m_ReservedPackages.back()->AddData(L"0x00000001", L"");
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended block" : "reserved-data block");
        CConvertedFile full;
        ASSERT_TRUE(full.Open(L"/dev/full"));
        const Outcome o = Capture([&] {
            CBlfParser reader;
            return extended ? ConvertExtendedReservedDataBlock(reader, Wide(Path("ext.blf")), full)
                            : WriteReservedDataBlock(withPackage, full);
        });
        EXPECT_FALSE(o.result);
    }

    // The whole conversion, with a copy that takes its header sections and
    // nothing more, as a full disk would. The copy is the run's own file,
    // made new at its name, so the limit comes from the file size limit, in
    // a child process.
    WriteFile(Path("flasher.ini"), Flasher("eMMC"));
    // A first full conversion finds where [Reserved_Data] starts in the copy and leaves old.blf in
    // place for the child run.
    ASSERT_TRUE(Convert(OldText({})).result);
    const size_t header = Converted().find("[Reserved_Data]");
    ASSERT_NE(header, std::string::npos);
    // Runs in the child process made by EXPECT_EXIT, so the file size limit does not reach the
    // rest of the tests.
    const auto convertWithinLimit = [&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // The limit equals the offset of [Reserved_Data], so the header sections fit and the
        // reserved-data block is the first write refused.
        const rlimit limit{header, header};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The old layout is in place from the conversion above.
        parser.UseText(nullptr);
        const Outcome o = Capture([&] { return ConvertOldBlf2New(context, Wide(Path("old.blf"))); });
        const std::string ending = "complete to parsing reserved data\nWrite file failed:" + Path("Cvt_old.blf") +
                                   "\nWriteReservedDataBlock failed..\n";
        const bool reported =
            o.out.size() >= ending.size() && o.out.compare(o.out.size() - ending.size(), ending.size(), ending) == 0;
        // The exit code carries the verdict out of the child: 3 only for a false result whose
        // output ends with the expected lines, 4 otherwise; _Exit leaves without running
        // destructors or exit handlers.
        std::_Exit(!o.result && reported ? 3 : 4);
    };
    EXPECT_EXIT(convertWithinLimit(), testing::ExitedWithCode(3), "");
}

// The process's open descriptors: a stream left open shows as one more.
long OpenDescriptors()
{
    // Counts entries of /proc/self/fd; the directory stream opened for the count is itself one of
    // them, alike in every call.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

TEST(ConvertedFileTest, Utf8WithCrLfAndFailedWritesReported)
{
    TempFolder folder;
    CConvertedFile out;
    ASSERT_TRUE(out.Open(Wide(folder.File("copy.blf"))));
    // The wide ä is written as the two UTF-8 bytes C3 A4 and the line feed as CR LF.
    out.Write(L"Path = b\u00e4d.bin\n");
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadFile(folder.File("copy.blf")), "Path = b\xc3\xa4" "d.bin\r\n");
    // Nothing goes out after the close; opening again closes the stream
    // opened before.
    out.Write(L"late\n");
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(ReadFile(folder.File("copy.blf")), "Path = b\xc3\xa4" "d.bin\r\n");
    const long descriptors = OpenDescriptors();
    // Opening again without closing must release the first stream, so after the final Close the
    // descriptor count is back where it was.
    ASSERT_TRUE(out.Open(Wide(folder.File("first.blf"))));
    ASSERT_TRUE(out.Open(Wide(folder.File("second.blf"))));
    out.Write(L"2\n");
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadFile(folder.File("second.blf")), "2\r\n");
    // Line feeds anywhere: first, one after another, none at the end; a CR
    // of the text stays as it is.
    ASSERT_TRUE(out.Open(Wide(folder.File("lines.blf"))));
    // A leading line feed, doubled ones and a text with none at its end all come out right, each
    // LF as CR LF; the lone CR stays.
    out.Write(L"\na\n\nb\rc");
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadFile(folder.File("lines.blf")), "\r\na\r\n\r\nb\rc");

    // A file that was never opened, and one the disk cannot take.
    CConvertedFile none;
    // A file never opened takes no text, and Close reports false.
    none.Write(L"x\n");
    EXPECT_FALSE(none.Close());
    if (FileExists("/dev/full")) {
        CConvertedFile full;
        ASSERT_TRUE(full.Open(L"/dev/full"));
        full.Write(L"x\n");
        // A failed write shows in Good at once, and again in Close.
        EXPECT_FALSE(full.Good());
        EXPECT_FALSE(full.Close());
    }
}

}  // namespace
