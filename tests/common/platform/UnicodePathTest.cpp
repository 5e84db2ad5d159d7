#include "ScratchFolder.h"
#include "platform/NoFollowFile.h"
#include "platform/OwnerOnlyFolder.h"
#include "platform/PathSeparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ScratchFolder;

// "Zoë Ярослава 张伟": Latin, Cyrillic and CJK letters, 17 UTF-16 units.
const std::string kName =
    "Zo\xc3\xab \xd0\xaf\xd1\x80\xd0\xbe\xd1\x81\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb0 \xe5\xbc\xa0\xe4\xbc\x9f";
constexpr std::size_t kNameUnits = 17;
const std::string kSeparator(1, kPathSeparator);

// A folder made and a file written, read and looked at through the layer, under a
// name with any letters, at a path past the 260 characters of the classic Windows
// file functions.
TEST(UnicodePathTest, FoldersAndFilesKeepTheirNames) {
    ScratchFolder scratch;
    const std::string base = scratch.Path().u8string();
    // The scratch folder's own path is ASCII: one unit a byte.
    std::string deep = base;
    for (std::size_t units = base.size(); units <= 300; units += 1 + kNameUnits) {
        deep += kSeparator + kName;
    }
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {{"named folder", base + kSeparator + kName}, {"deep folder", deep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CreateOwnerOnlyFolder(c.folder));
        const std::string path = c.folder + kSeparator + kName + ".txt";
        NoFollowFile created;
        ASSERT_TRUE(created.Open(path, FileAccess::CreateNew));
        ASSERT_TRUE(created.Write("content", 7));
        ASSERT_TRUE(created.Close());

        EXPECT_EQ(EntryKindOf(path), EntryKind::RegularFile);
        const std::optional<FileFacts> facts = RegularFileFacts(path);
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->size, 7u);
        NoFollowFile opened;
        ASSERT_TRUE(opened.Open(path, FileAccess::Read));
        char buffer[16] = {};
        EXPECT_EQ(opened.Read(buffer, sizeof(buffer)), 7);
        EXPECT_EQ(std::string(buffer, 7), "content");
        EXPECT_TRUE(SyncFolder(c.folder));
    }
    // The name on disk is the one meant, not its UTF-8 bytes read in another code page.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
        entries.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{kName});
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path() / std::filesystem::u8path(kName))) {
        files.push_back(entry.path().filename().u8string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{kName, kName + ".txt"}));
}

}  // namespace
