#include "scanner/VersionFinder.h"

#include "JsonFile.h"
#include "Log.h"
#include "Resources.h"
#include "Utf8Paths.h"
#include "platform/FileVersion.h"
#include "platform/Registry.h"
#include "platform/WideText.h"
#include "scanner/Placeholders.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <filesystem>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

bool Exists(const boost::filesystem::path& path) {
    boost::system::error_code error;
    return boost::filesystem::exists(SystemPath(path), error) && !error;
}

}  // namespace

FileVersionFinder::FileVersionFinder(const boost::filesystem::path& path) : path(path) {}

bool FileVersionFinder::Find(std::string& version, bool& itemExists) {
    // Set before the version is read, so a file without a version resource still counts as
    // existing when false is returned.
    itemExists = Exists(path);
    if (itemExists && ReadFileVersion(path, version)) {
        Log(kChannel, LOG_DEBUG, "FileVersion: Found version ", version, " for item ", path.string());
        return true;
    }
    return false;
}

bool JsonVersionFinder::Find(std::string& version, bool& itemExists) {
    itemExists = Exists(path);
    if (!itemExists) {
        return false;
    }
    try {
        boost::property_tree::ptree tree;
        ReadJsonFile(path.string(), tree);
        // Throws when the member is missing. That exception derives from ptree_error like the
        // parser's own, so the handler below logs both cases and the finder just fails.
        version = tree.get<std::string>("version");
        if (version.empty()) {
            return false;
        }
        Log(kChannel, LOG_DEBUG, "JsonVersion: Found version ", version, " for item ", path.string());
        return true;
    } catch (const boost::property_tree::ptree_error& error) {
        Log(kChannel, LOG_WARNING, "Bad json syntax in file '", path.string(), "': ", error.what());
    }
    return false;
}

RegKeyVersionFinder::RegKeyVersionFinder(const std::wstring& valuePath, const std::wstring& fileName,
                                         const std::wstring& subFolder)
    : fileName(fileName), subFolder(subFolder) {
    // For "HKEY_CURRENT_USER\Software\App\Folder" the key becomes "HKEY_CURRENT_USER\Software\App"
    // and the value name "Folder".
    const std::size_t separator = valuePath.find_last_of(L"/\\");
    if (separator == std::wstring::npos) {
        key = valuePath;
        valueName = valuePath;
    } else {
        key = valuePath.substr(0, separator);
        valueName = valuePath.substr(separator + 1);
    }
}

bool RegKeyVersionFinder::Find(std::string& version, bool& itemExists) {
    itemExists = false;
    const std::pair<const wchar_t*, Platform::RegistryRoot> roots[] = {
        {L"HKEY_CURRENT_USER", Platform::RegistryRoot::CurrentUser},
        {L"HKEY_LOCAL_MACHINE", Platform::RegistryRoot::LocalMachine},
        {L"HKEY_CLASSES_ROOT", Platform::RegistryRoot::ClassesRoot}};
    // The key still carries its root name; the comparison ignores case and looks only at the start
    // of the key.
    const auto root = std::find_if(std::begin(roots), std::end(roots),
                                   [this](const auto& candidate) { return boost::istarts_with(key, candidate.first); });
    if (root == std::end(roots)) {
        Log("external", LOG_ERROR,
            "Reg Key is none of {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}\n The registrykey could "
            "not be resolved.");
        return false;
    }
    // Cuts the root name off at the first backslash: "HKEY_CURRENT_USER\Software\App" gives
    // "Software\App".
    const std::size_t backslash = key.find(L'\\');
    const std::wstring subKey = backslash == std::wstring::npos ? key : key.substr(backslash + 1);
    // Without the registry value there is no folder to look in, so itemExists stays false and the
    // item counts as absent.
    const std::optional<std::string> folder = Platform::ReadRegistryString(root->second, subKey, valueName);
    if (!folder) {
        return false;
    }
    const boost::filesystem::path item =
        boost::filesystem::path(*folder) / Platform::NarrowFromWide(subFolder) / Platform::NarrowFromWide(fileName);
    itemExists = Exists(item);
    if (!itemExists || !ReadFileVersion(item, version)) {
        return false;
    }
    Log(kChannel, LOG_DEBUG, "RegKeyVersion: Found version ", version, " for item ", Platform::NarrowFromWide(key), "/",
        Platform::NarrowFromWide(valueName));
    return true;
}

void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder) { finders.push_back(std::move(finder)); }

bool VersionFinderSet::Find(std::string& version, bool& itemExists) {
    itemExists = false;
    version = "unknown";
    for (const std::unique_ptr<VersionFinder>& finder : finders) {
        // A fresh flag for each finder, because finders overwrite it; a later absent item must not
        // erase an earlier one that exists.
        bool exists = false;
        const bool found = finder->Find(version, exists);
        itemExists = itemExists || exists;
        if (found) {
            return true;
        }
    }
    // With one missing file and one file lacking a version resource the text stays "unknown"; with
    // both missing, or no finders at all, it becomes "not_installed". The result is false either
    // way.
    if (!itemExists) {
        version = "not_installed";
    }
    Log(kChannel, LOG_DEBUG, "VersionFinderSet: Didn't find any version number.");
    return false;
}

std::string ExpandFolderPlaceholders(const std::string& text) {
    using Platform::KnownFolder;
    return ExpandPlaceholders(text, [](const std::string& token) -> std::optional<std::string> {
        const std::pair<const char*, KnownFolder> folders[] = {{"pf86", KnownFolder::ProgramFilesX86},
                                                               {"pf64", KnownFolder::ProgramFilesX64},
                                                               {"data", KnownFolder::ProgramData},
                                                               {"user", KnownFolder::Profile}};
        for (const auto& [name, folder] : folders) {
            if (token != name) {
                continue;
            }
            std::string path;
            if (KnownFolderPath(folder, path)) {
                return path;
            }
            // Fallback for <pf64> alone when the folder lookup fails: a SystemDrive of "C:" gives
            // "C:\Program Files". The other tokens have no fallback and are left unexpanded.
            const char* drive = std::getenv("SystemDrive");
            if (folder == KnownFolder::ProgramFilesX64 && drive != nullptr && *drive != '\0') {
                return std::string(drive) + "\\" + "Program Files";
            }
            return std::nullopt;
        }
        return std::nullopt;
    });
}

bool ReadFileVersion(const boost::filesystem::path& path, std::string& version) {
    const std::optional<Platform::FixedFileVersion> fixed = Platform::ReadFixedFileVersion(std::filesystem::path(path.native()));
    if (!fixed) {
        return false;
    }
    version = std::to_string(fixed->fileVersionMS >> 16) + "." + std::to_string(fixed->fileVersionMS & 0xFFFF) + "." +
              std::to_string(fixed->fileVersionLS >> 16) + "." + std::to_string(fixed->fileVersionLS & 0xFFFF);
    return true;
}

}  // namespace Korvane::UpdateManager
