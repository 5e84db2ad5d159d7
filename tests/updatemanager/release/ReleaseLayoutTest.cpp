// Where releases live and how their signature files are named, and the strict base64
// that keys and signatures are written in.
#include "release/Base64.h"
#include "release/ReleaseLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;

TEST(ReleaseLayoutTest, RequestPathsAndFileFolders) {
    EXPECT_EQ(BuildResourcesUrl("https://srv", "soft", {"a", "b"}, "windows", "latest"),
              "https://srv/api/resources/soft/a;b/windows/latest");
    EXPECT_EQ(BuildResourcesUrl("h", "firmware", {}, "windows", "latest"), "h/api/resources/firmware//windows/latest");
    // The publisher writes a document where the updater asks for it.
    EXPECT_EQ(ResourcesPath("soft", {"app"}, "windows", kLatestSelector), "api/resources/soft/app/windows/latest");
    EXPECT_EQ(FilesFolder(ReleaseTarget{"soft", "app", "mac"}, "2.0.1"), "files/soft/app/mac/2.0.1");
}

TEST(ReleaseLayoutTest, SignatureFilesAreNamedByTheDocumentsDigest) {
    EXPECT_EQ(SignatureUrl("https://h/api/resources/soft/app/windows/latest", "abc"),
              "https://h/api/resources/soft/app/windows/latest."
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.sig");
    EXPECT_EQ(SignatureUrl("tree/latest", ""),
              "tree/latest.e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.sig");
}

// `text` (base64 of 32 bytes) with the two unused bits of its last character set.
std::string UnusedBitsSet(std::string text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    text[42] = alphabet[alphabet.find(text[42]) | 3];
    return text;
}

TEST(Base64Test, OnlyTheCanonicalSpellingOfTheRightLengthDecodes) {
    const std::string key(32, '\xAB');
    const std::string text = Base64Encode(key);
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(Base64Decode(text, 32), key);
    const std::string refused[] = {
        text.substr(0, 43),                  // padding missing
        text.substr(0, 43) + "A",            // no padding where one is needed
        UnusedBitsSet(text),                 // another spelling of the same bytes
        " " + text.substr(1),                // space
        text.substr(0, 20) + "*" + text.substr(21),
        Base64Encode(std::string(31, 'x')),  // another length
        "",
    };
    for (const std::string& bad : refused) {
        EXPECT_FALSE(Base64Decode(bad, 32)) << bad;
    }
}

}  // namespace
