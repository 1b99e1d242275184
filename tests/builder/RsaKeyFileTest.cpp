// The key loader and the signer, checked against OpenSSL's own RSA: keys are
// generated here, and every signature must pass OpenSSL's verifier.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "builder/RsaKeyFile.h"
#include "support/CallCapture.h"
#include "support/PackageBytes.h"
#include "support/PackageLayout.h"
#include "support/RsaTestKeys.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

int KeyBytes(EVP_PKEY* key)
{
    return EVP_PKEY_get_size(key);
}

// A number of the key, least significant byte first, zero-extended.
std::vector<uint8_t> LeNumber(EVP_PKEY* key, const char* name, size_t size = 260)
{
    BIGNUM* raw = nullptr;
    Require(EVP_PKEY_get_bn_param(key, name, &raw) == 1, name);
    const Bn bn(raw);
    std::vector<uint8_t> bytes(size);
    Require(BN_bn2lebinpad(bn.get(), bytes.data(), static_cast<int>(size)) == static_cast<int>(size), "bn2lebinpad");
    return bytes;
}

std::vector<uint8_t> Reversed(const uint8_t* bytes, size_t length)
{
    return std::vector<uint8_t>(std::reverse_iterator<const uint8_t*>(bytes + length),
                                std::reverse_iterator<const uint8_t*>(bytes));
}

// The encoded message back from a big-endian signature: s^e mod n.
std::vector<uint8_t> Recover(EVP_PKEY* key, const std::vector<uint8_t>& signature)
{
    const PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    Require(ctx && EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1,
            "recover setup");
    std::vector<uint8_t> em(static_cast<size_t>(KeyBytes(key)));
    size_t length = em.size();
    Require(EVP_PKEY_verify_recover(ctx.get(), em.data(), &length, signature.data(), signature.size()) == 1,
            "recover");
    em.resize(length);
    return em;
}

constexpr uint8_t kUntouched = 0xAA;

struct Signing {
    Outcome outcome;
    uint32_t length = 0;
    std::vector<uint8_t> buffer;  // as the signer left it, least significant byte first

    // The first `length` bytes, most significant first.
    std::vector<uint8_t> BigEndian() const { return Reversed(buffer.data(), length); }
};

Signing Sign(const std::string& data, const std::wstring& hash, const std::vector<uint8_t>& d,
             const std::vector<uint8_t>& n, int keyBytes)
{
    Signing s;
    s.buffer.assign(300, kUntouched);
    const std::vector<uint8_t> e(n.size(), 0);
    s.outcome = Capture([&] {
        return SignPackage(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                           s.buffer.data(), &s.length, hash, d.data(), e.data(), n.data(), keyBytes);
    });
    return s;
}

Signing SignWith(EVP_PKEY* key, const std::string& data, const std::wstring& hash = L"SHA-160")
{
    return Sign(data, hash, LeNumber(key, OSSL_PKEY_PARAM_RSA_D), LeNumber(key, OSSL_PKEY_PARAM_RSA_N),
                KeyBytes(key));
}

size_t LeadingPadding(const std::vector<uint8_t>& em)
{
    size_t i = 2;
    while (i < em.size() && em[i] == 0xFF) ++i;
    return i - 2;
}

}  // namespace

TEST(SignPackageTest, SignaturesVerifyWithOpenSsl)
{
    struct Case {
        int bits;
        std::wstring hash;
        const EVP_MD* md;
        int keyBytes;
        size_t padding;
    };
    const Case cases[] = {
        {1024, L"SHA-160", EVP_sha1(), 128, 90},
        {1024, L"SHA-256", EVP_sha256(), 128, 74},
        {384, L"SHA-160", EVP_sha1(), 48, 10},
        {368, L"SHA-160", EVP_sha1(), 46, 8},  // the shortest padding allowed
        // Key lengths that are no whole number of 32-bit words.
        {1000, L"SHA-160", EVP_sha1(), 125, 87},
        {1028, L"SHA-160", EVP_sha1(), 129, 91},
    };
    const std::string data = Pattern(3 * 8192 + 5, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + EVP_MD_get0_name(c.md));
        EVP_PKEY* key = RsaKey(c.bits);
        ASSERT_EQ(KeyBytes(key), c.keyBytes);
        const Signing s = SignWith(key, data, c.hash);
        ASSERT_TRUE(s.outcome.result) << s.outcome.out;
        EXPECT_EQ(s.outcome.out, "");
        ASSERT_EQ(s.length, static_cast<uint32_t>(c.keyBytes));
        EXPECT_EQ(s.buffer[static_cast<size_t>(c.keyBytes)], kUntouched);  // nothing past k bytes
        EXPECT_TRUE(Verifies(key, data, s.BigEndian(), c.md));
        EXPECT_FALSE(Verifies(key, data + "x", s.BigEndian(), c.md));

        const std::vector<uint8_t> em = Recover(key, s.BigEndian());
        ASSERT_EQ(em.size(), static_cast<size_t>(c.keyBytes));
        EXPECT_EQ(em[0], 0x00);
        EXPECT_EQ(em[1], 0x01);
        EXPECT_EQ(LeadingPadding(em), c.padding);
    }
}

// A large package is digested in pieces of a few MiB; the signature is
// the one over the whole, whichever piece the data ends in.
TEST(SignPackageTest, LargePackagesSignAsAWhole)
{
    EVP_PKEY* key = RsaKey(1024);
    const std::string data = Pattern(2 * 0x400000 + 5, 3);
    for (const auto& [hash, md] : {std::pair{L"SHA-160", EVP_sha1()}, std::pair{L"SHA-256", EVP_sha256()}}) {
        SCOPED_TRACE(EVP_MD_get0_name(md));
        const Signing s = SignWith(key, data, hash);
        ASSERT_TRUE(s.outcome.result) << s.outcome.out;
        EXPECT_TRUE(Verifies(key, data, s.BigEndian(), md));
    }
}

TEST(SignPackageTest, SignatureWithLeadingZeroBytesKeepsItsLength)
{
    // A signature below 2^(8(k-1)) has a zero top byte; it must still be
    // written, k bytes in all, or the verifier sees a shifted number.
    EVP_PKEY* key = RsaKey(384);
    const int k = KeyBytes(key);
    const std::vector<uint8_t> d = LeNumber(key, OSSL_PKEY_PARAM_RSA_D);
    const std::vector<uint8_t> n = LeNumber(key, OSSL_PKEY_PARAM_RSA_N);
    for (int i = 0; i < 20000; ++i) {
        const std::string data = "package " + std::to_string(i);
        const Signing s = Sign(data, L"SHA-160", d, n, k);
        ASSERT_TRUE(s.outcome.result) << s.outcome.out;
        ASSERT_EQ(s.length, static_cast<uint32_t>(k));
        if (s.buffer[static_cast<size_t>(k) - 1] != 0x00) continue;
        EXPECT_EQ(s.buffer[static_cast<size_t>(k)], kUntouched);
        EXPECT_TRUE(Verifies(key, data, s.BigEndian(), EVP_sha1()));
        return;
    }
    FAIL() << "no signature with a zero top byte found";
}

TEST(SignPackageTest, RefusesWhatCannotGiveAValidSignature)
{
    EVP_PKEY* key = RsaKey(1024);
    const std::vector<uint8_t> d = LeNumber(key, OSSL_PKEY_PARAM_RSA_D);
    const std::vector<uint8_t> n = LeNumber(key, OSSL_PKEY_PARAM_RSA_N);
    const std::string tooShort = "paddingsize is smaller than 0\n";
    struct Case {
        const char* name;
        std::wstring hash;
        int keyBytes;
        std::function<void(std::vector<uint8_t>&)> changeModulus;
        std::string message;
    };
    const std::function<void(std::vector<uint8_t>&)> same = [](std::vector<uint8_t>&) {};
    const Case cases[] = {
        {"empty key", L"SHA-160", 0, same, tooShort},
        {"negative length", L"SHA-160", -5, same, tooShort},
        {"256-bit key", L"SHA-160", 32, same, tooShort},
        {"one byte short of the encoding", L"SHA-160", 37, same, tooShort},
        {"SHA-256 with a 384-bit key", L"SHA-256", 48, same, tooShort},
        {"no padding", L"SHA-160", 38, same, "paddingsize 0 is smaller than 8\n"},
        {"seven bytes of padding", L"SHA-160", 45, same, "paddingsize 7 is smaller than 8\n"},
        {"longer than 2048 bits", L"SHA-160", 257, same, "key of 257 bytes is longer than 256 bytes\n"},
        {"zero modulus", L"SHA-160", 128, [](std::vector<uint8_t>& m) { m.assign(m.size(), 0); },
         "RSA modulus is not valid\n"},
        {"even modulus", L"SHA-160", 128, [](std::vector<uint8_t>& m) { m[0] &= 0xFE; }, "RSA modulus is not valid\n"},
        {"modulus below the encoded message", L"SHA-160", 128,
         [](std::vector<uint8_t>& m) { m[127] = m[126] = 0; },
         "RSA modulus is too small for the encoded message\n"},
        {"SHA-1 by another name", L"SHA-1", 128, same, "unsupported hash algorithm SHA-1\n"},
        {"lower case", L"sha-160", 128, same, "unsupported hash algorithm sha-160\n"},
        {"trailing space", L"SHA-160 ", 128, same, "unsupported hash algorithm SHA-160 \n"},
        {"no name", L"", 128, same, "unsupported hash algorithm \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> modulus = n;
        c.changeModulus(modulus);
        const Signing s = Sign("data", c.hash, d, modulus, c.keyBytes);
        EXPECT_FALSE(s.outcome.result);
        EXPECT_EQ(s.outcome.out, c.message);
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(s.buffer, std::vector<uint8_t>(300, kUntouched));
    }
}

namespace {

struct Loaded {
    Outcome outcome;
    int keyBytes = -1;
    std::vector<uint8_t> e, n, d;  // what the accessors copied, in 260-byte buffers
};

Loaded Load(const std::string& path)
{
    Loaded l;
    CRsaKeyFile key(Wide(path));
    l.outcome = Capture([&] { return key.Load(); });
    l.keyBytes = key.GetKeyBytes();
    l.e.assign(260, kUntouched);
    l.n.assign(260, kUntouched);
    l.d.assign(260, kUntouched);
    key.GetPublicExponent(l.e.data());
    key.GetModulus(l.n.data());
    key.GetPrivateExponent(l.d.data());
    return l;
}

// The first k bytes of the number, then untouched bytes.
std::vector<uint8_t> Copied(const std::vector<uint8_t>& number, int k)
{
    std::vector<uint8_t> bytes(260, kUntouched);
    std::copy(number.begin(), number.begin() + k, bytes.begin());
    return bytes;
}

const std::string kMarkerComment = "# not a BEGIN RSA PRIVATE KEY ... END RSA PRIVATE KEY block\n";

const std::string kPassPhrase =
    "private key file %s is protected by a pass phrase: keys with a pass phrase are not supported.\n\n";

std::string WithPath(std::string message, const std::string& path)
{
    if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, path);
    return message;
}

}  // namespace

TEST(RsaKeyFileTest, LoadsTheNumbersOfTheKey)
{
    struct Case {
        const char* name;
        int bits;
        PemForm form;
        std::string before;  // text before the key
        std::string fileName;
    };
    const Case cases[] = {
        {"1024 bits", 1024, PemForm::kTraditional, "", "key.pem"},
        {"the largest key", 2048, PemForm::kTraditional, "", "key.pem"},
        {"no whole words", 1000, PemForm::kTraditional, "", "key.pem"},
        {"NUL byte and text before the key", 1024, PemForm::kTraditional, std::string("junk\0line\n", 10), "key.pem"},
        // As "openssl genrsa" writes it by default.
        {"general form", 1024, PemForm::kPkcs8, "", "key.pem"},
        {"general form of the largest key", 2048, PemForm::kPkcs8, "", "key.pem"},
        // The marker check only looks for the texts of one form; the key
        // itself may be in the other.
        {"general form behind traditional markers", 1024, PemForm::kPkcs8, kMarkerComment, "key.pem"},
        {"backslash and non-ASCII in the path", 1024, PemForm::kTraditional, "", "sub\\cl\xc3\xa9.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        EVP_PKEY* key = RsaKey(c.bits);
        const int k = KeyBytes(key);
        std::string path = folder.File(c.fileName);
        if (c.fileName.find('\\') != std::string::npos) {
            ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0700), 0);
            WriteFile(folder.File("sub/cl\xc3\xa9.pem"), c.before + Pem(key, c.form));
        } else {
            WriteFile(path, c.before + Pem(key, c.form));
        }
        const Loaded l = Load(path);
        ASSERT_TRUE(l.outcome.result) << l.outcome.out;
        EXPECT_EQ(l.outcome.out, "");
        ASSERT_EQ(l.keyBytes, k);
        EXPECT_EQ(l.n, Copied(LeNumber(key, OSSL_PKEY_PARAM_RSA_N), k));
        EXPECT_EQ(l.e, Copied(LeNumber(key, OSSL_PKEY_PARAM_RSA_E), k));
        EXPECT_EQ(l.d, Copied(LeNumber(key, OSSL_PKEY_PARAM_RSA_D), k));

        // What the loader hands out is what the signer needs.
        const std::string data = Pattern(1000, 3);
        const Signing s = Sign(data, L"SHA-160", l.d, l.n, l.keyBytes);
        ASSERT_TRUE(s.outcome.result) << s.outcome.out;
        EXPECT_TRUE(Verifies(key, data, s.BigEndian(), EVP_sha1()));
    }
}

TEST(RsaKeyFileTest, FormatCheckLooksForBothMarkerTexts)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        std::string refusal = "private key file format error.\n\n";  // "%s" for the path
    };
    const std::string both = "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----\n";
    const Case cases[] = {
        {"both markers", both, true},
        {"markers anywhere, in any order", "END RSA PRIVATE KEYxBEGIN RSA PRIVATE KEY", true},
        {"markers after a NUL byte", std::string("\0\0", 2) + both, true},
        {"marker across a 64 KiB boundary", std::string(65536 - 10, 'x') + both.substr(5), true},
        {"empty file", "", false},
        {"lower case", "-----begin rsa private key-----\nabc\n-----end rsa private key-----\n", false},
        {"begin only", "-----BEGIN RSA PRIVATE KEY-----\nabc\n", false},
        {"end only", "abc\n-----END RSA PRIVATE KEY-----\n", false},
        {"general form", "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\n", true},
        {"markers of two forms", "-----BEGIN PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----\n", false},
        {"encrypted general form",
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\nabc\n-----END ENCRYPTED PRIVATE KEY-----\n", false, kPassPhrase},
        {"marker cut short", "BEGIN RSA PRIVATE KE END RSA PRIVATE KEY", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        WriteFile(folder.File("key.pem"), c.bytes);
        CRsaKeyFile key(Wide(folder.File("key.pem")));
        const Outcome o = Capture([&] { return key.CheckFormat(); });
        EXPECT_EQ(o.result, c.accepted);
        EXPECT_EQ(o.out, c.accepted ? "" : WithPath(c.refusal, folder.File("key.pem")));
    }
}

TEST(RsaKeyFileTest, UnusableFilesLeaveTheKeyEmpty)
{
    const std::string formatError = "private key file format error.\n\n";
    const std::string notRsa = "private key file %s holds no RSA private key (key kind: ";
    struct Case {
        const char* name;
        std::function<std::string()> bytes;  // no function: nothing is written
        std::string message;                 // "%s" stands for the path
    };
    const Case cases[] = {
        {"missing file", nullptr, "Open file %s failed.\n\n"},
        {"lower-case markers",
         [] { return std::string("-----begin rsa private key-----\nabc\n-----end rsa private key-----\n"); },
         formatError},
        {"garbage between the markers",
         [] { return std::string("-----BEGIN RSA PRIVATE KEY-----\nnot base64 !!\n-----END RSA PRIVATE KEY-----\n"); },
         "Load private key file %s failed.\n\n"},
        {"truncated key",
         [] {
             const std::string pem = Pem(RsaKey(1024), PemForm::kTraditional);
             return pem.substr(0, 200) + "\n-----END RSA PRIVATE KEY-----\n";
         },
         "Load private key file %s failed.\n\n"},
        {"EC key", [] { return Pem(TestKey("EC"), PemForm::kTraditional); }, notRsa + "EC).\n\n"},
        {"EC key behind RSA markers", [] { return kMarkerComment + Pem(TestKey("EC"), PemForm::kTraditional); },
         notRsa + "EC).\n\n"},
        {"EC key in the general form", [] { return Pem(TestKey("EC"), PemForm::kPkcs8); }, notRsa + "EC).\n\n"},
        {"Ed25519 key", [] { return Pem(TestKey("ED25519"), PemForm::kPkcs8); }, notRsa + "ED25519).\n\n"},
        {"public key", [] { return Pem(RsaKey(1024), PemForm::kPublic); }, notRsa + "public key).\n\n"},
        {"257-byte key",
         [] {
             Require(KeyBytes(RsaKey(2056)) == 257, "key length");
             return Pem(RsaKey(2056), PemForm::kTraditional);
         },
         "private key is larger than 2048 bits.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const std::string path = folder.File("key.pem");
        if (c.bytes) WriteFile(path, c.bytes());
        const Loaded l = Load(path);
        EXPECT_FALSE(l.outcome.result);
        std::string message = c.message;
        if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, path);
        EXPECT_EQ(l.outcome.out, message);
        EXPECT_EQ(l.keyBytes, 0);
        for (const std::vector<uint8_t>* number : {&l.e, &l.n, &l.d}) {
            EXPECT_EQ(*number, std::vector<uint8_t>(260, kUntouched));
        }
    }
}

TEST(RsaKeyFileTest, KeyFilesThatAreNotRegularFilesAreNotRead)
{
    const TempFolder folder;
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.File("zero").c_str()), 0);
    // A FIFO without a writer would block the read, a device never end.
    for (const std::string& path : {folder.File("fifo"), folder.File("zero"), folder.Path()}) {
        SCOPED_TRACE(path);
        const Loaded l = Load(path);
        EXPECT_FALSE(l.outcome.result);
        EXPECT_EQ(l.outcome.out, "private key file " + path + " is not a regular file.\n\n");
        EXPECT_EQ(l.keyBytes, 0);
    }
}

namespace {

// The general form under a pass phrase, as "openssl pkcs8 -topk8" writes it.
std::string EncryptedPkcs8(EVP_PKEY* key, const std::string& passPhrase)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    std::string phrase = passPhrase;
    Require(PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), &phrase[0],
                                          static_cast<int>(phrase.size()), nullptr, nullptr) == 1,
            "PKCS #8 write");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string EncryptedTraditional(EVP_PKEY* key, const std::string& passPhrase)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    std::string phrase = passPhrase + '\0';
    Require(PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_128_cbc(),
                                                 reinterpret_cast<unsigned char*>(&phrase[0]),
                                                 static_cast<int>(passPhrase.size()), nullptr, nullptr) == 1,
            "traditional write");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// A file that takes no room: size bytes of NULs, then the text.
void WriteSparse(const std::string& path, uint64_t size, const std::string& text)
{
    {
        std::ofstream out(path, std::ios::binary);
    }
    Require(truncate(path.c_str(), static_cast<off_t>(size)) == 0, "truncate");
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
    Require(static_cast<bool>(out), "append");
}

constexpr uint64_t kTextLimit = uint64_t(64) << 20;
constexpr unsigned kHungSeconds = 120;

struct ChildRun {
    int exitCode = -1;
    std::string out;
};

// Waits for a child that may wait for input; one still there at the
// deadline is hung, and killed. The deadline is kept here, not by an alarm
// in the child: the library's prompt catches the signals while it reads.
void EndOrKill(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHungSeconds);
    while (!ToolCopy::Ended(pid) && std::chrono::steady_clock::now() < deadline) {
        usleep(20000);
    }
    if (!ToolCopy::Ended(pid)) {
        ADD_FAILURE() << "hung: no end within " << kHungSeconds << " s, waiting for input";
        kill(pid, SIGKILL);
    }
}

// Runs body in a child that has no controlling terminal and, as its
// standard input, a pipe that stays open and is never written: a prompt for
// a pass phrase would wait there. Its standard output is kept.
ChildRun RunWithSilentInput(const std::function<int()>& body)
{
    const TempFolder capture;
    const std::string outPath = capture.File("out");
    int input[2];
    Require(pipe(input) == 0, "pipe");
    std::fflush(stdout);
    const pid_t pid = fork();
    Require(pid >= 0, "fork");
    if (pid == 0) {
        setsid();
        close(input[1]);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0) _exit(126);
        const int code = body();
        std::fflush(stdout);
        _exit(code);
    }
    close(input[0]);
    EndOrKill(pid);
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    close(input[1]);
    ChildRun run;
    EXPECT_EQ(waited, pid);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath);
    return run;
}

}  // namespace

TEST(RsaKeyFileTest, EncryptedKeysAreRefusedWithoutAskingForAPassPhrase)
{
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
    };
    const Case cases[] = {
        {"traditional form", [] { return Pem(RsaKey(1024), PemForm::kEncrypted); }},
        {"traditional form, empty pass phrase", [] { return EncryptedTraditional(RsaKey(1024), ""); }},
        {"general form", [] { return EncryptedPkcs8(RsaKey(1024), "x"); }},
        // The marker check lets it through; the loader finds it asks for one.
        {"general form behind RSA markers", [] { return kMarkerComment + EncryptedPkcs8(RsaKey(1024), "x"); }},
        {"EC key in the general form", [] { return EncryptedPkcs8(TestKey("EC"), "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const std::string path = folder.File("key.pem");
        const std::string pem = c.bytes();
        ASSERT_NE(pem.find("ENCRYPTED"), std::string::npos);
        WriteFile(path, pem);
        const ChildRun run = RunWithSilentInput([&] {
            CRsaKeyFile key(Wide(path));
            const bool loaded = key.Load();
            return !loaded && key.GetKeyBytes() == 0 ? 0 : 1;
        });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, WithPath(kPassPhrase, path));
    }
}

TEST(RsaKeyFileTest, KeyFilesPastTheTextLimitAreRefused)
{
    const std::string pem = Pem(RsaKey(1024), PemForm::kTraditional);
    struct Case {
        const char* name;
        uint64_t nulBytes;  // before the key
        std::string key;
        bool loads;
    };
    const Case cases[] = {
        {"NULs only, one byte past the limit", kTextLimit + 1, "", false},
        {"a key after NULs, past the limit", kTextLimit, pem, false},
        {"a key that ends at the limit", kTextLimit - pem.size() - 1, "\n" + pem, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const std::string path = folder.File("key.pem");
        WriteSparse(path, c.nulBytes, c.key);
        for (const bool load : {false, true}) {
            CRsaKeyFile key(Wide(path));
            const Outcome o = Capture([&] { return load ? key.Load() : key.CheckFormat(); });
            EXPECT_EQ(o.result, c.loads);
            EXPECT_EQ(o.out, c.loads ? "" : "File " + path + " is larger than 64 MiB\n\n");
        }
    }
}

// Through the tool: the refusal, then the lines of every key that cannot
// sign; nothing is built and the run never waits for input.
TEST(RsaKeyFileTest, TheToolRefusesEncryptedAndOversizedKeys)
{
    const std::string failed = "paddingsize is smaller than 0\nCalc signature failed\nTarvok for WEB failed......\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> write;
        std::string message;  // "%s" for the key's path
    };
    const Case cases[] = {
        {"encrypted, traditional form",
         [](const std::string& path) { WriteFile(path, Pem(RsaKey(1024), PemForm::kEncrypted)); }, kPassPhrase},
        {"encrypted, general form",
         [](const std::string& path) { WriteFile(path, EncryptedPkcs8(RsaKey(1024), "x")); }, kPassPhrase},
        {"a key after 8 GiB of NULs",
         [](const std::string& path) { WriteSparse(path, uint64_t(8) << 30, Pem(RsaKey(1024), PemForm::kTraditional)); },
         "File %s is larger than 64 MiB\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolCopy tool;
        Layout layout;
        layout.images = {{"AAAA", "0x41414141", "a.bin", "ABCDE"}};
        const std::string blf = WriteLayout(tool, layout);
        const std::string keyPath = tool.File("key.pem");
        c.write(keyPath);
        // No controlling terminal, and as standard input a pipe that stays
        // open and is never written.
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        RunOptions options;
        options.newSession = true;
        options.input = input[0];
        const int pid = tool.Start({"-f", blf, "-i", "0x100000", "-o", "out.kxp", "-s", "key.pem"}, options);
        close(input[0]);
        EndOrKill(pid);
        close(input[1]);
        const RunResult run = tool.Wait(pid);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, kBanner + WithPath(c.message, keyPath) + failed);
        ExpectWorkFilesGone(tool, Turn::kNotTaken);
        EXPECT_FALSE(FileExists(tool.File("out.kxp")));
    }
}
