#include "install/Installer.h"

#include "Log.h"
#include "install/ConfirmFile.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

}  // namespace

void Installer::Init(const std::string& download_url, const boost::filesystem::path& installer_file,
                     const boost::filesystem::path& uninstaller_file, ProductStatus status,
                     const std::string& installed_version, const std::string& latest_version, const ProductKey& key) {
    this->key = key;
    this->download_url = download_url;
    this->installer_file = installer_file;
    this->uninstaller_file = uninstaller_file;
    this->status = status;
    downloaded_bytes = 0;
    UpdateStatus(installed_version, latest_version);
    initialised = true;
}

boost::filesystem::path Installer::ConfirmPath() const { return ConfirmPathOf(installer_file); }

bool Installer::UseComponents() const {
    if (!silent) {
        return false;
    }
    const bool everyUrlSet = std::all_of(components.begin(), components.end(),
                                         [](const InstallerComponent& component) { return !component.url.empty(); });
    if (!everyUrlSet) {
        Log(kChannel, LOG_ERROR, "Some of the components have empty download URL");
        return false;
    }
    const bool everyOneFetched = std::all_of(components.begin(), components.end(), [](const InstallerComponent& c) {
        return c.state == ProductStatus::UpdateNeeded || c.state == ProductStatus::InstallerAvailable;
    });
    return !components.empty() && !everyOneFetched;
}

void Installer::InstallProduct() {
    Log(kChannel, LOG_INFO, "Run ", installer_file.string(), " ", extra_argument);
    install_progress = -1.0;
    try {
        if (!boost::filesystem::exists(installer_file)) {
            // A path streams in double quotes, with "&" before any quote or "&" inside.
            Log(kChannel, LOG_ERROR, installer_file, " does not exist");
            status = ProductStatus::UpdateNeeded;
            return;
        }
        const bool isArchive = EffectiveExtension(installer_file) == ".zip";
        const bool installed = isArchive ? ExtractArchive(installer_file) : RunInstaller(installer_file.string(), silent);
        status = installed ? ProductStatus::InstallComplete : ProductStatus::Error;
    } catch (const boost::filesystem::filesystem_error& e) {
        Log(kChannel, LOG_ERROR, "Failed to run installer: ", e.what());
    }
}

void Installer::InstallComponents() {
    install_progress = -1.0;
    try {
        for (InstallerComponent& component : components) {
            if (component.state != ProductStatus::InstallerAvailable) {
                continue;
            }
            Log(kChannel, LOG_INFO, "Run ", component.file.string(), " ", extra_argument);
            if (!boost::filesystem::exists(component.file)) {
                Log(kChannel, LOG_ERROR, component.file, " does not exist");
                status = ProductStatus::UpdateNeeded;
                return;
            }
            if (EffectiveExtension(component.file) == ".zip") {
                if (!ExtractArchive(component.file)) {
                    component.state = ProductStatus::Error;
                    status = ProductStatus::Error;
                    return;
                }
            } else if (!RunInstaller(component.file.string(), silent)) {
                status = ProductStatus::Error;
                Log(kChannel, LOG_ERROR, "Error during install of ", component.file.string());
                return;
            }
            component.state = ProductStatus::InstallComplete;
            status = ProductStatus::InstallInProgress;
        }
        status = ProductStatus::InstallComplete;
    } catch (const boost::filesystem::filesystem_error& e) {
        Log(kChannel, LOG_ERROR, "Failed to run installer: ", e.what());
    }
}

}  // namespace Korvane::UpdateManager
