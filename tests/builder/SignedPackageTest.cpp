// Signed packages built by the tool itself, their signature checked with
// OpenSSL's own verifier over the bytes before the signature sector.
#include <gtest/gtest.h>

#include <unistd.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PackageLayout.h"
#include "support/RsaTestKeys.h"

using namespace testsupport;

namespace {

bool VerifiesSha1(EVP_PKEY* key, const std::string& data, const std::string& signature)
{
    return Verifies(key, data, std::vector<uint8_t>(signature.begin(), signature.end()), EVP_sha1());
}

void PutLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

Layout TwoImages()
{
    Layout layout;
    layout.images = {
        {"AAAA", "0x41414141", "a.bin", Pattern(2 * kSector + 100, 1)},
        {"BBBB", "0x42424242", "b.bin", "short image", "0x00200000"},
    };
    return layout;
}

constexpr size_t kDeviceHeader = 76;
constexpr size_t kImageCount = kDeviceHeader + 240;

}  // namespace

TEST(SignedPackageTest, SignatureSectorFollowsThePackageAndVerifies)
{
    struct Case {
        int bits;
        std::vector<std::string> args;
        bool linkedOutput;  // the output is a symbolic link: copied, not moved into place
        PemForm form;
    };
    const Case cases[] = {
        {1024, {}, false, PemForm::kTraditional},
        {2048, {}, false, PemForm::kTraditional},
        {1024, {"-v", "1.2.3", "-d"}, false, PemForm::kTraditional},  // both stamps lie inside the signed bytes
        {2048, {}, true, PemForm::kTraditional},
        // As "openssl genrsa" writes it by default.
        {1024, {}, false, PemForm::kPkcs8},
        {2048, {}, false, PemForm::kPkcs8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.args.size()) + " more arguments" +
                     (c.linkedOutput ? ", linked output" : "") + (c.form == PemForm::kPkcs8 ? ", PKCS #8" : ""));
        EVP_PKEY* key = RsaKey(c.bits);
        const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
        const ToolCopy tool;
        const std::string layout = WriteLayout(tool, TwoImages());
        WriteFile(tool.Folder() + "/key.pem", Pem(key, c.form));

        const RunResult plain = Build(tool, layout, c.args);
        ASSERT_TRUE(Succeeded(plain)) << plain.out << plain.err;
        const std::string unsignedPackage = ReadFile(tool.Folder() + "/out.kxp");

        if (c.linkedOutput) {
            ASSERT_EQ(std::remove((tool.Folder() + "/out.kxp").c_str()), 0);
            ASSERT_EQ(symlink("real.kxp", (tool.Folder() + "/out.kxp").c_str()), 0);
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-s", "key.pem"});
        const RunResult r = Build(tool, layout, args);
        ASSERT_TRUE(Succeeded(r)) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        ExpectWorkFilesGone(tool);
        const std::string p = ReadFile(tool.Folder() + (c.linkedOutput ? "/real.kxp" : "/out.kxp"));
        ASSERT_EQ(p.size(), unsignedPackage.size() + kSector);

        // The header differs from the unsigned one only by the signature
        // entry after the last image entry and the image count.
        const uint32_t images = Le32(unsignedPackage, kImageCount);
        std::string expected = unsignedPackage;
        const size_t entry = 320 + 52 * size_t(images);
        PutLe32(expected, entry, 0x52534149);
        PutLe32(expected, entry + 20, static_cast<uint32_t>(unsignedPackage.size() / kSector));
        PutLe32(expected, entry + 24, 128);
        PutLe32(expected, kImageCount, images + 1);
        const std::string signedBytes = p.substr(0, unsignedPackage.size());
        EXPECT_EQ(signedBytes, expected);
        const Entry e = ReadEntry(p, images);
        EXPECT_EQ(e.imageId, 0x52534149u);
        EXPECT_EQ(e.firstSector, unsignedPackage.size() / kSector);
        EXPECT_EQ(e.length, 128u);  // whatever the key's length

        const std::string sector = p.substr(unsignedPackage.size());
        EXPECT_EQ(sector.substr(k), std::string(kSector - k, '\xff'));
        EXPECT_TRUE(VerifiesSha1(key, signedBytes, sector.substr(0, k)));
        // It signs these very bytes: one changed byte and it no longer holds.
        std::string changed = signedBytes;
        changed[kSector + 1] ^= 1;
        EXPECT_FALSE(VerifiesSha1(key, changed, sector.substr(0, k)));
    }
}

TEST(SignedPackageTest, UnusableKeyLeavesNoPackage)
{
    struct Case {
        const char* name;
        const char* keyBytes;  // null: no key file
        std::string message;   // "%s" stands for the key's path
    };
    const Case cases[] = {
        {"missing key file", nullptr, "Open file %s failed.\n\n"},
        {"no key between the markers", "-----BEGIN RSA PRIVATE KEY-----\nxyz\n-----END RSA PRIVATE KEY-----\n",
         "Load private key file %s failed.\n\n"},
        {"no key file format", "just text\n", "private key file format error.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolCopy tool;
        const std::string layout = WriteLayout(tool, TwoImages());
        if (c.keyBytes) WriteFile(tool.Folder() + "/key.pem", c.keyBytes);
        const RunResult r = Build(tool, layout, {"-s", "key.pem"});
        EXPECT_EQ(r.exitCode, 1);
        // The tool names the key by its absolute path, from the real folder.
        const std::string keyPath = std::filesystem::canonical(tool.Folder()).string() + "/key.pem";
        std::string message = c.message;
        if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, keyPath);
        const std::string tail = message + "paddingsize is smaller than 0\n" +
                                 "Calc signature failed\nTarvok for WEB failed......\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_FALSE(FileExists(tool.Folder() + "/out.kxp"));
        ExpectWorkFilesGone(tool, Turn::kNotTaken);
    }
}
