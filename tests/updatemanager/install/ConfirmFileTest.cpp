#include "install/ConfirmFile.h"

#include "InstallTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogCapture;
using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

// A Downloads folder with one downloaded file, and the log.
class ConfirmFileTest : public ::testing::Test {
protected:
    std::string Download(const std::string& name, const std::string& content) {
        const std::string path = folder.File(name);
        WriteFile(path, content);
        return path;
    }
    void WriteConfirm(const std::string& path, const std::string& json) { WriteFile(path + ".confirm", json); }
    bool ConfirmExists(const std::string& path) const { return boost::filesystem::exists(path + ".confirm"); }

    TempFolder folder;
    LogCapture log;
};

TEST_F(ConfirmFileTest, WritesSizeChecksumAndExtensionAsStringsInOrder) {
    const std::string setup = Download("Setup.exe", "hello world");
    ASSERT_TRUE(WriteConfirmFile("", "", setup));
    EXPECT_EQ(ReadFile(setup + ".confirm"),
              "{\n"
              "    \"size\": \"11\",\n"
              "    \"checksum\": \"5eb63bbbe01eeed093cb22bb8f5acdc3\",\n"
              "    \"extension\": \".exe\"\n"
              "}\n");
}

TEST_F(ConfirmFileTest, GivenTextsWinAndAMissingFileIsRecordedEmpty) {
    const std::string pack = Download("pack.bin", "12345");
    WriteConfirm(pack, "{\"size\": \"999\", \"other\": \"x\"}");  // replaced whole
    ASSERT_TRUE(WriteConfirmFile("0123456789abcdef0123456789abcdef", ".zip", pack));
    EXPECT_EQ(ReadFile(pack + ".confirm"),
              "{\n    \"size\": \"5\",\n    \"checksum\": \"0123456789abcdef0123456789abcdef\",\n"
              "    \"extension\": \".zip\"\n}\n");

    const std::string missing = folder.File("gone");
    ASSERT_TRUE(WriteConfirmFile("", "", missing));
    EXPECT_EQ(ReadFile(missing + ".confirm"),
              "{\n    \"size\": \"0\",\n    \"checksum\": \"\",\n    \"extension\": \"\"\n}\n");
}

TEST_F(ConfirmFileTest, AConfirmFileThatCannotBeWrittenLeavesTheDownloadUnconfirmed) {
    const struct {
        const char* name;
        std::function<void(const std::string& confirm)> obstruct;
        const char* error;
    } cases[] = {
        // The write itself fails: the disk is full.
        {"full.exe", [](const std::string& confirm) { boost::filesystem::create_symlink("/dev/full", confirm); },
         "write error"},
        // The confirm file cannot be opened: a folder has its name.
        {"folder.exe", [](const std::string& confirm) { boost::filesystem::create_directory(confirm); },
         "cannot open file"},
    };
    for (const auto& c : cases) {
        const std::string file = Download(c.name, "complete installer");
        const std::string confirm = file + ".confirm";
        c.obstruct(confirm);
        EXPECT_FALSE(WriteConfirmFile("", ".exe", file)) << c.name;
        const auto errors = log.Messages("update_manager", LOG_ERROR);
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(errors.back().rfind("Failed to write confirm file " + confirm + "(", 0), 0u) << errors.back();
        EXPECT_NE(errors.back().find(c.error), std::string::npos) << errors.back();
        EXPECT_FALSE(CheckConfirmFile(file, confirm)) << c.name;
    }
    // The half-written confirm file of the full disk is gone.
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(folder.File("full.exe.confirm"))));
}

TEST_F(ConfirmFileTest, CheckComparesTheRecordedSizeAndRemovesWhatDoesNotMatch) {
    const struct {
        std::string content, confirm;
        bool complete;
    } cases[] = {
        {std::string(900, 'x'), R"({"size": "900", "checksum": "", "extension": ".exe"})", true},
        {std::string(900, 'x'), R"({"size": "1000"})", false},
        {"", R"({"size": "0"})", false},  // an empty download is never complete
        {"abc", R"({"checksum": "x"})", false},
        {"abc", R"({"size": "three"})", false},
        {"abc", R"({"size": "3", "extension": ".zip", "more": {"a": "b"}})", true},
    };
    for (const auto& c : cases) {
        const std::string file = Download("Setup.exe", c.content);
        WriteConfirm(file, c.confirm);
        EXPECT_EQ(CheckConfirmFile(file, file + ".confirm"), c.complete) << c.confirm;
        EXPECT_EQ(ConfirmExists(file), c.complete) << c.confirm;
        EXPECT_EQ(ReadFile(file), c.content);  // the download itself is never touched
    }
}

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
        boost::filesystem::resize_file(Download("big.bin", ""), c.size);  // sparse
        WriteConfirm(file, "{\"size\": \"" + c.recorded + "\"}");
        EXPECT_EQ(CheckConfirmFile(file, file + ".confirm"), c.complete) << c.recorded;
    }
}

TEST_F(ConfirmFileTest, UnreadableConfirmFilesAreLoggedAndRemoved) {
    const std::string file = Download("Setup.exe", "abc");
    const std::string confirm = file + ".confirm";

    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    EXPECT_EQ(log.Messages("update_manager", LOG_ERROR),
              std::vector<std::string>{"Error reading confirm file " + confirm});

    WriteConfirm(file, "{ \"size\": ");
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    const auto errors = log.Messages("update_manager", LOG_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].rfind("Error reading confirm file " + confirm + "(", 0), 0u) << errors[1];
    EXPECT_FALSE(ConfirmExists(file));
}

TEST_F(ConfirmFileTest, FailedRemovalIsLogged) {
    const std::string file = Download("Setup.exe", "abc");
    const std::string confirm = file + ".confirm";
    boost::filesystem::create_directories(confirm + "/inside");  // not removable as a file
    EXPECT_FALSE(CheckConfirmFile(file, confirm));
    const auto errors = log.Messages("update_manager", LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("Failed to remove " + confirm + "(", 0), 0u) << errors.back();
}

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
        TempFolder downloads;
        const std::string file = downloads.File(c.name);
        WriteFile(file, "abc");
        if (c.confirm != nullptr) {
            WriteFile(file + ".confirm", c.confirm);
        }
        EXPECT_EQ(EffectiveExtension(file), c.extension) << c.name << " " << (c.confirm ? c.confirm : "-");
    }
}

}  // namespace
