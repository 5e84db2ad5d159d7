/*
 * Checks how a download's ".confirm" file is written and later checked against the download, how a
 * file extension is taken from it, and how the small install record is read back. Tests put files
 * into a temporary folder, call the function concerned, then look at its result, at what is left
 * on disk and at the captured log. Some confirm files come from WriteConfirmFile, others are
 * hand-made JSON passed through WriteConfirm, which needs the download in place first because it
 * looks up that file's modification time. A check that fails also removes the confirm file, so
 * tests that check repeatedly write a new one in between.
 */
#include "install/ConfirmFile.h"
#include "install/InstallRecord.h"

#include "InstallTestSupport.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogCapture;
using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

// A Downloads folder with one downloaded file, and the log.
class ConfirmFileTest : public ::testing::Test {
protected:
    // Loops call this again with the same name, which replaces the content and may change the
    // modification time; a confirm file has to be written after it.
    std::string Download(const std::string& name, const std::string& content) {
        const std::string path = folder.File(name);
        WriteFile(path, content);
        return path;
    }
    // Writes the confirm file of `path`; "MODIFIED" in `json` stands for the file's
    // modification time.
    void WriteConfirm(const std::string& path, std::string json) {
        // Only the first "MODIFIED" is replaced, by its 8 characters. JSON without it is written
        // as it stands, which is how a case leaves the time out or gives a wrong one.
        const std::size_t at = json.find("MODIFIED");
        if (at != std::string::npos) {
            json.replace(at, 8, Modified(path));
        }
        WriteFile(path + ".confirm", json);
    }
    // A path without a regular file gives "0", the same text WriteConfirmFile records for a
    // missing download.
    static std::string Modified(const std::string& path) {
        const auto facts = Korvane::Platform::RegularFileFacts(path);
        return facts ? std::to_string(facts->modified) : "0";
    }
    bool ConfirmExists(const std::string& path) const { return boost::filesystem::exists(path + ".confirm"); }

    TempFolder folder;
    LogCapture log;
};

// The two empty arguments make WriteConfirmFile work out checksum and extension from the file
// itself: "hello world" is 11 bytes, and the checksum is its MD5 in small hex digits. The whole
// text is compared, so member order, indentation and the final line break are fixed too.
TEST_F(ConfirmFileTest, WritesSizeChecksumAndExtensionAsStringsInOrder) {
    const std::string setup = Download("Setup.exe", "hello world");
    ASSERT_TRUE(WriteConfirmFile("", "", setup));
    EXPECT_EQ(ReadFile(setup + ".confirm"),
              "{\n"
              "    \"size\": \"11\",\n"
              "    \"checksum\": \"5eb63bbbe01eeed093cb22bb8f5acdc3\",\n"
              "    \"extension\": \".exe\",\n"
              "    \"modified\": \"" + Modified(setup) + "\"\n"
              "}\n");
}

// A given checksum or extension is recorded as passed, while size and time still come from the
// file: "12345" gives "5", and neither the earlier "999" nor the member "other" survives.
TEST_F(ConfirmFileTest, GivenTextsWinAndAMissingFileIsRecordedEmpty) {
    const std::string pack = Download("pack.bin", "12345");
    WriteConfirm(pack, "{\"size\": \"999\", \"other\": \"x\"}");  // replaced whole
    ASSERT_TRUE(WriteConfirmFile("0123456789abcdef0123456789abcdef", ".zip", pack));
    EXPECT_EQ(ReadFile(pack + ".confirm"),
              "{\n    \"size\": \"5\",\n    \"checksum\": \"0123456789abcdef0123456789abcdef\",\n"
              "    \"extension\": \".zip\",\n    \"modified\": \"" + Modified(pack) + "\"\n}\n");

    // Writing succeeds even without a download. The recorded size of "0" cannot pass a later
    // check, since an empty download does not count as complete.
    const std::string missing = folder.File("gone");
    ASSERT_TRUE(WriteConfirmFile("", "", missing));
    EXPECT_EQ(ReadFile(missing + ".confirm"),
              "{\n    \"size\": \"0\",\n    \"checksum\": \"\",\n    \"extension\": \"\",\n"
              "    \"modified\": \"0\"\n}\n");
}

// Whatever is at the confirm file's path goes; the confirm file is written afresh, and
// a link there is never followed.
TEST_F(ConfirmFileTest, AConfirmFileIsWrittenAfreshInPlaceOfWhatIsThere) {
    // The file a followed link would overwrite; its content is compared again after the loop.
    const std::string userFile = Download("thesis.docx", "user data");
    // Each case shows a different wrong turn. Following "dangling.exe" would create a new file at
    // the link's target, following "full.exe" would fail because /dev/full refuses every write,
    // and the folder is not empty, so removing it takes a recursive delete.
    const struct {
        const char* name;
        std::function<void(const std::string& confirm)> obstruct;
    } cases[] = {
        {"link.exe", [&](const std::string& confirm) { boost::filesystem::create_symlink(userFile, confirm); }},
        {"dangling.exe",
         [&](const std::string& confirm) { boost::filesystem::create_symlink(userFile + "2", confirm); }},
        {"full.exe", [](const std::string& confirm) { boost::filesystem::create_symlink("/dev/full", confirm); }},
        {"folder.exe", [](const std::string& confirm) { boost::filesystem::create_directories(confirm + "/x"); }},
    };
    for (const auto& c : cases) {
        const std::string file = Download(c.name, "complete installer");
        const std::string confirm = file + ".confirm";
        c.obstruct(confirm);
        EXPECT_TRUE(WriteConfirmFile("", ".exe", file)) << c.name;
        // symlink_status looks at the path itself. With plain status a surviving link to
        // thesis.docx would pass as a regular file.
        EXPECT_TRUE(boost::filesystem::is_regular_file(boost::filesystem::symlink_status(confirm))) << c.name;
        // Passes only if the size and modification time just recorded are those of the download.
        EXPECT_TRUE(CheckConfirmFile(file, confirm)) << c.name;
    }
    EXPECT_EQ(ReadFile(userFile), "user data");
    EXPECT_FALSE(boost::filesystem::exists(userFile + "2"));
}

// The name is 250 + 4 = 254 characters, which still fits the usual limit of 255, so the download
// can be created. Adding ".confirm" makes 262, so its confirm file cannot.
TEST_F(ConfirmFileTest, AConfirmFileThatCannotBeWrittenLeavesTheDownloadUnconfirmed) {
    // The confirm file's name is longer than a file name may be.
    const std::string file = Download(std::string(250, 'a') + ".exe", "complete installer");
    const std::string confirm = file + ".confirm";
    EXPECT_FALSE(WriteConfirmFile("", ".exe", file));
    // Read before CheckConfirmFile below, which logs errors of its own and would spoil the count
    // of one.
    const auto errors = log.Messages("update_manager", LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows the bracket is left open, as it holds
    // the reason for the failure.
    EXPECT_EQ(errors.back().rfind("Failed to write confirm file " + confirm + "(", 0), 0u) << errors.back();
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
}

TEST_F(ConfirmFileTest, CheckComparesTheRecordedSizeAndRemovesWhatDoesNotMatch) {
    // A match needs a size that is present, numeric, above zero and equal to the file's, together
    // with the file's present modification time. Thus 900 bytes against "1000" fails, and so does
    // "three". Unknown members, even nested ones, do no harm, and the recorded extension need not
    // agree with the file's name.
    const struct {
        std::string content, confirm;
        bool complete;
    } cases[] = {
        {std::string(900, 'x'), R"({"size": "900", "checksum": "", "extension": ".exe", "modified": "MODIFIED"})",
         true},
        {std::string(900, 'x'), R"({"size": "1000", "modified": "MODIFIED"})", false},
        {std::string(900, 'x'), R"({"size": "900"})", false},  // no time: anyone could have written it
        {std::string(900, 'x'), R"({"size": "900", "modified": "12345"})", false},  // changed since
        {"", R"({"size": "0", "modified": "MODIFIED"})", false},  // an empty download is never complete
        {"abc", R"({"checksum": "x", "modified": "MODIFIED"})", false},
        {"abc", R"({"size": "three", "modified": "MODIFIED"})", false},
        {"abc", R"({"size": "3", "extension": ".zip", "more": {"a": "b"}, "modified": "MODIFIED"})", true},
    };
    // The download is written before its confirm file in each pass, as the time put in for
    // "MODIFIED" must be that of the new content.
    for (const auto& c : cases) {
        const std::string file = Download("Setup.exe", c.content);
        WriteConfirm(file, c.confirm);
        EXPECT_EQ(CheckConfirmFile(file, file + ".confirm"), c.complete) << c.confirm;
        // The confirm file stays exactly when the check accepts it, so a rejected one cannot be
        // consulted again.
        EXPECT_EQ(ConfirmExists(file), c.complete) << c.confirm;
        EXPECT_EQ(ReadFile(file), c.content);  // the download itself is never touched
    }
}

// 3 GiB is 3221225472, above the signed 32-bit maximum of 2147483647, so it catches a signed
// comparison. 5 GiB is 5368709120; less 4294967296 that leaves 1073741824, so a size cut to 32
// bits would wrongly accept the last case.
TEST_F(ConfirmFileTest, SizesAreComparedAsUnsigned64Bit) {
    const std::uint64_t gib = 1ull << 30;
    const struct {
        std::uint64_t size;
        std::string recorded;
        bool complete;
    } cases[] = {
        {3 * gib, "3221225472", true},
        {5 * gib, "5368709120", true},
        {5 * gib, "1073741824", false},  // 5 GiB cut to 32 bits
    };
    for (const auto& c : cases) {
        const std::string file = folder.File("big.bin");
        // Resizing changes the modification time, so it has to come before WriteConfirm.
        boost::filesystem::resize_file(Download("big.bin", ""), c.size);  // sparse
        WriteConfirm(file, "{\"size\": \"" + c.recorded + "\", \"modified\": \"MODIFIED\"}");
        EXPECT_EQ(CheckConfirmFile(file, file + ".confirm"), c.complete) << c.recorded;
    }
}

// Three checks fail for different reasons and add to one log: no confirm file, JSON that breaks
// off, and a file over the size limit. The errors are told apart by their position.
TEST_F(ConfirmFileTest, UnreadableConfirmFilesAreLoggedAndRemoved) {
    const std::string file = Download("Setup.exe", "abc");
    const std::string confirm = file + ".confirm";

    // No confirm file has been written yet. Exactly one error is expected, so finding nothing to
    // remove must not be logged as a failed removal.
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    EXPECT_EQ(log.Messages("update_manager", LOG_ERROR),
              std::vector<std::string>{"Error reading confirm file " + confirm});

    WriteConfirm(file, "{ \"size\": ");
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    // A confirm file of more than 4 KiB is no confirm file of ours: it is not parsed.
    WriteConfirm(file, "{\"size\": \"3\", \"modified\": \"MODIFIED\", \"x\": \"" + std::string(4096, 'x') + "\"}");
    // Size and time are both right in this file, so it would be accepted if it were parsed; its
    // length alone rules it out.
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    const auto errors = log.Messages("update_manager", LOG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    // The text in brackets comes from the failed parse and is not compared, only the part before
    // it.
    EXPECT_EQ(errors[1].rfind("Error reading confirm file " + confirm + "(", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2], "Error reading confirm file " + confirm + "(larger than 4096 bytes)");
    EXPECT_FALSE(ConfirmExists(file));
}

// Removing an over-long name gives an error other than "not there", which is why this is logged
// while a merely missing confirm file is not. The removal comes after the failed read, so its
// message is the last one.
TEST_F(ConfirmFileTest, FailedRemovalIsLogged) {
    // The confirm file's name is longer than a file name may be.
    const std::string file = Download(std::string(250, 'a') + ".exe", "abc");
    const std::string confirm = file + ".confirm";
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    const auto errors = log.Messages("update_manager", LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("Failed to remove " + confirm + "(", 0), 0u) << errors.back();
}

// The recorded extension is used even when the confirm file has no size or time, so this lookup
// does not depend on a passed check. An empty recorded extension or JSON that breaks off falls
// back to the file name, whose capitals are kept: "PACK.ZIP" gives ".ZIP".
TEST_F(ConfirmFileTest, EffectiveExtensionPrefersTheRecordedOne) {
    const struct {
        std::string name;
        const char* confirm;  // null: no confirm file
        std::string extension;
    } cases[] = {
        {"payload.bin", R"({"extension": ".zip"})", ".zip"},
        {"payload", R"({"extension": ".zip"})", ".zip"},
        {"Setup.exe", R"({"size": "3", "extension": ""})", ".exe"},
        {"Setup.exe", R"({"extension": )", ".exe"},
        {"PACK.ZIP", nullptr, ".ZIP"},
        {"noextension", nullptr, ""},
    };
    for (const auto& c : cases) {
        // A folder for each case keeps a confirm file of one case from being found by the next.
        TempFolder downloads;
        const std::string file = downloads.File(c.name);
        WriteFile(file, "abc");
        if (c.confirm != nullptr) {
            WriteFile(file + ".confirm", c.confirm);
        }
        // The "-" stands in for a null pointer, which must not be streamed as text.
        EXPECT_EQ(EffectiveExtension(file), c.extension) << c.name << " " << (c.confirm ? c.confirm : "-");
    }
}

// A confirm file vouches only for the release whose digests it records: a download of
// an earlier release kept under the same name is not this one's.
TEST_F(ConfirmFileTest, AConfirmFileVouchesOnlyForTheDigestsItRecords) {
    // Made-up digests of the right length, not computed from the content below. The matching cases
    // can pass only because the check compares recorded with expected digests and does not hash
    // the download.
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const std::string sha = std::string(64, 'a');
    struct Case {
        const char* name;
        std::string recordedSha;  // "" : the confirm file names none
        Digests expected;
        bool vouches;
    };
    // Every expected digest that is not empty must be recorded and equal, without regard to
    // capitals. One mismatch is enough to refuse, as in "OtherMd5", where the SHA-256 agrees. An
    // empty expected value, as for the MD5 in "SameSha256", asks for nothing.
    const Case cases[] = {
        {"NothingExpected", sha, {}, true},
        {"SameMd5", "", {{"md5", md5}}, true},
        {"SameMd5InCapitals", "", {{"md5", "0123456789ABCDEF0123456789ABCDEF"}}, true},
        {"OtherMd5", sha, {{"md5", std::string(32, 'f')}, {"sha256", sha}}, false},
        {"SameSha256", sha, {{"md5", ""}, {"sha256", sha}}, true},
        {"OtherSha256", sha, {{"sha256", std::string(64, 'b')}}, false},
        {"NoSha256Recorded", "", {{"sha256", sha}}, false},
    };
    for (const Case& c : cases) {
        const std::string file = Download(std::string(c.name) + ".exe", "complete installer");
        ASSERT_TRUE(WriteConfirmFile(md5, ".exe", file, c.recordedSha)) << c.name;
        EXPECT_EQ(CheckConfirmFile(file, file + ".confirm", c.expected), c.vouches) << c.name;
        EXPECT_EQ(ConfirmExists(file), c.vouches) << c.name << ": a confirm file that does not vouch is removed";
    }
}

// The install thread's record: written and read back, and nothing from a file that is
// not one (logged), a link or a file too large.
TEST_F(ConfirmFileTest, AnInstallRecordIsReadBackAndNothingElseIs) {
    const std::string path = folder.File("install-soft_app.json");
    // The second pass writes over the record of the first, so replacing an existing record is
    // covered as well.
    for (const bool ended : {false, true}) {
        ASSERT_TRUE(WriteInstallRecord(path, InstallRecord{"2.0.1", ended}));
        const std::optional<InstallRecord> read = ReadInstallRecord(path);
        // Has to stop the test here, since reading through an empty optional is undefined.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->version, "2.0.1");
        EXPECT_EQ(read->ended, ended);
    }
    // A valid record in itself, so the "Link" case can be refused only because it is reached
    // through a link.
    const std::string target = Download("elsewhere.json", R"({"version": "9.9", "ended": true})");
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"NotJson", [&] { WriteFile(path, "version 2.0"); }},
        {"NoVersion", [&] { WriteFile(path, R"({"ended": true})"); }},
        {"EmptyVersion", [&] { WriteFile(path, R"({"version": "", "ended": true})"); }},
        {"TooLarge",
         [&] { WriteFile(path, R"({"version": "2.0", "ended": true, "x": ")" + std::string(5000, 'x') + "\"}"); }},
        {"Link", [&] { boost::filesystem::create_symlink(target, path); }},
        {"Missing", [] {}},
    };
    for (const auto& [name, make] : refused) {
        // Clears what the case before left: create_symlink fails on an existing path, and
        // "Missing" needs the link of the case before it gone.
        RemoveInstallRecord(path);
        make();
        EXPECT_FALSE(ReadInstallRecord(path)) << name;
    }
    // The path is already empty after "Missing", so this also shows that removing a record that is
    // not there is harmless. symlink_status would still notice a dangling link.
    RemoveInstallRecord(path);
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(path)));
}

}  // namespace
