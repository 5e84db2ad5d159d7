#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Finds the installed version of one item (a file, a JSON file, a file named by the
// registry). Find returns true with `version` set when a version was found;
// `itemExists` tells whether the item exists, whatever the result. Never throws.
class VersionFinder {
public:
    virtual ~VersionFinder() = default;
    virtual bool Find(std::string& version, bool& itemExists) = 0;
};

// The version resource of a file.
class FileVersionFinder : public VersionFinder {
public:
    explicit FileVersionFinder(const boost::filesystem::path& path);
    bool Find(std::string& version, bool& itemExists) override;

protected:
    boost::filesystem::path path;
};

// The top-level "version" member of a JSON file (an empty member fails and leaves
// `version` empty).
class JsonVersionFinder : public FileVersionFinder {
public:
    using FileVersionFinder::FileVersionFinder;
    bool Find(std::string& version, bool& itemExists) override;
};

// A folder read from a registry value (REG_SZ only; the 64-bit view first, then the
// default one), then the version resource of a file in it.
class RegKeyVersionFinder : public VersionFinder {
public:
    // `valuePath` is the root name, the key path and the value name separated by
    // backslashes (the last '/' or '\' separates the value name).
    RegKeyVersionFinder(const std::wstring& valuePath, const std::wstring& fileName, const std::wstring& subFolder);
    bool Find(std::string& version, bool& itemExists) override;

private:
    std::wstring key;
    std::wstring valueName;
    std::wstring fileName;
    std::wstring subFolder;
};

// A product's finders in rule order: the first version found wins. Otherwise the
// version is "not_installed" when no item exists at all, else "unknown".
class VersionFinderSet : public VersionFinder {
public:
    void Add(std::unique_ptr<VersionFinder> finder);
    std::size_t Size() const { return finders.size(); }
    bool Find(std::string& version, bool& itemExists) override;

private:
    std::vector<std::unique_ptr<VersionFinder>> finders;
};

// `text` with <pf86>, <pf64>, <data> and <user> replaced by their folders; a token
// whose folder is unknown, or any other token, stays as it is.
std::string ExpandFolderPlaceholders(const std::string& text);

// The file version of a file's version resource as "a.b.c.d", each number the full
// 16 bits of its word. False when the file has no readable version resource.
bool ReadFileVersion(const boost::filesystem::path& path, std::string& version);

}  // namespace Korvane::UpdateManager
