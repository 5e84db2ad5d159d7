#include "UserFolders.h"

#include "Log.h"
#include "platform/KnownFolders.h"
#include "platform/OwnerOnlyFolder.h"
#include "platform/PathSeparator.h"

namespace Korvane {

namespace {

constexpr char kSeparator = Platform::kPathSeparator;

}  // namespace

std::optional<UserFolders> CreateUserFolders(const std::string& channel) {
    std::string base;
    unsigned long errorCode = 0;
    if (Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData, base, errorCode) !=
        Platform::KnownFolderOutcome::Found) {
        Log(channel, LOG_ERROR, "The local application data folder is unknown: no private folder for downloads");
        return std::nullopt;
    }
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) {
        base.pop_back();
    }
    UserFolders folders;
    folders.root = base + kSeparator + "updater";
    folders.downloads = folders.root + kSeparator + "downloads";
    folders.state = folders.root + kSeparator + "state";
    folders.temp = folders.root + kSeparator + "temp";
    for (const std::string* folder : {&folders.root, &folders.downloads, &folders.state, &folders.temp}) {
        if (!Platform::CreateOwnerOnlyFolder(*folder)) {
            Log(channel, LOG_ERROR, "Cannot create the private folder ", *folder);
            return std::nullopt;
        }
    }
    return folders;
}

}  // namespace Korvane
