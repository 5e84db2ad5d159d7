#include "ScratchFolder.h"
#include "JsonFile.h"
#include "Utf8Paths.h"
#include "platform/WideText.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

using Korvane::Testing::ScratchFolder;

// "Zoë Ярослава 张伟" and a letter outside the Basic Multilingual Plane (U+1D11E).
const std::string kName =
    "Zo\xc3\xab \xd0\xaf\xd1\x80\xd0\xbe\xd1\x81\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb0 \xe5\xbc\xa0\xe4\xbc\x9f \xf0\x9d\x84\x9e";

// Paths made from UTF-8 text keep their letters both ways, and the JSON files the
// program reads and writes by such a path are found under that name.
TEST(Utf8PathsTest, PathsFromUtf8KeepTheirLetters) {
    Korvane::UseUtf8Paths();
    const boost::filesystem::path path(kName);
    EXPECT_EQ(path.wstring(), Korvane::Platform::WideFromUtf8(kName));
    EXPECT_EQ(boost::filesystem::path(Korvane::Platform::WideFromUtf8(kName)).string(), kName);

    ScratchFolder scratch;
    const boost::filesystem::path file = boost::filesystem::path(scratch.Path().u8string()) / kName;
    boost::property_tree::ptree tree;
    tree.put("name", kName);
    Korvane::WriteJsonFile(Korvane::SystemPath(file).string(), tree);
    EXPECT_TRUE(boost::filesystem::is_regular_file(file));
    boost::property_tree::ptree read;
    Korvane::ReadJsonFile(file.string(), read);
    EXPECT_EQ(read.get<std::string>("name"), kName);
}

}  // namespace
