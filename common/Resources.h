#pragma once

#include "Singleton.h"
#include "platform/KnownFolders.h"

#include <mutex>
#include <string>

namespace Korvane {

// Where the program's configuration lives, worked out once on first use: the common
// application-data folder, the module path and the product name derived from it,
// and the resources folder. Construction logs what it found on "description".
class Resources : public CSingleton<Resources> {
public:
    Resources();

    // A copy of the resources folder; logs "Resources Folder not yet defined" (error,
    // "description") every time it is empty.
    std::string GetResourcesFolder() const;
    // Sets the resources folder; the updater itself never does.
    void SetResourcesFolder(const std::string& folder);

    const std::string& ProgramDataPath() const { return programDataPath_; }
    const std::string& ProductName() const { return productName_; }

private:
    std::string programDataPath_;
    std::string productName_;
    std::string resourcesFolder_;
    mutable std::mutex folderMutex_;
};

// The path of a known folder in UTF-8; false (path unchanged) when the system cannot
// give it. A folder whose path does not convert to UTF-8 writes
// "GetLastError after WideCharToMultiByte returned <code>" to standard output.
bool KnownFolderPath(Platform::KnownFolder folder, std::string& path);

// Full path of the module holding the program's code, drive letter in upper case;
// empty when unknown.
std::string GetDyLibFullPath();

// Path-text helpers. Both '/' and '\\' count as separators.
// Removes every separator at the end; a path of separators alone gives "".
std::string TrimTrailingSeparators(const std::string& path);
// Trims, writes every separator as the system's own ('\\' on Windows, '/' elsewhere)
// and returns the text before the last one; "" when there is none.
std::string ParentFolder(const std::string& path);
// The text after the last separator; the whole path when there is none.
std::string FileName(const std::string& path);
// The text before the last '.', unless a separator follows it; else the whole text.
std::string StripExtension(const std::string& name);

}  // namespace Korvane
