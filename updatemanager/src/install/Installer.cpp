#include "install/Installer.h"

#include "FileChecks.h"
#include "Log.h"
#include "LogText.h"
#include "install/ConfirmFile.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

// Whether every non-empty digest in `expected` equals (as hexadecimal text, without
// regard to case) the one the file held open gives, read from its start; false too
// when there is nothing to compare or it cannot be read.
bool DigestsMatch(Platform::NoFollowFile& file, const Digests& expected) {
    std::vector<std::string> names;
    for (const auto& [name, value] : expected) {
        if (!value.empty()) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        Log(kChannel, LOG_ERROR, "No checksum to check ", file.Path(), " against; not used");
        return false;
    }
    const std::optional<Digests> actual = file.Seek(0) ? ReadDigests(file, names) : std::nullopt;
    if (!actual) {
        Log(kChannel, LOG_ERROR, "Cannot read ", file.Path(), " to check it again; not used");
        return false;
    }
    for (const std::string& name : names) {
        if (!boost::algorithm::iequals(actual->at(name), expected.at(name))) {
            Log(kChannel, LOG_ERROR, "The ", name, " checksum of ", file.Path(), " is ", actual->at(name), ", not the ",
                LogText(expected.at(name)), " verified; not used");
            return false;
        }
    }
    return true;
}

// The digest a verified download is checked against again right before it is used:
// its SHA-256 when one is known (the stronger digest, and on processors with SHA
// instructions the faster one), else its MD5, the confirm file's when `verified` has none.
Digests CheckBeforeUse(const boost::filesystem::path& file, const Digests& verified) {
    const auto sha256 = verified.find("sha256");
    if (sha256 != verified.end() && !sha256->second.empty()) {
        return {{"sha256", sha256->second}};
    }
    const auto md5 = verified.find("md5");
    return {{"md5", md5 != verified.end() && !md5->second.empty() ? md5->second : ConfirmedChecksum(file)}};
}

}  // namespace

void Installer::Init(const std::string& download_url, const boost::filesystem::path& installer_file,
                     const boost::filesystem::path& uninstaller_file, const ProductKey& key) {
    this->key = key;
    this->download_url = download_url;
    this->installer_file = installer_file;
    this->uninstaller_file = uninstaller_file;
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

InstallOutcome Installer::InstallProduct() {
    Log(kChannel, LOG_INFO, "Run ", installer_file.string(), " ", extra_argument);
    install_progress = -1.0;
    exit_code.reset();
    restart_needed = false;
    if (!RegularFileOrRemoved(installer_file)) {
        // A path streams in double quotes, with "&" before any quote or "&" inside.
        Log(kChannel, LOG_ERROR, installer_file, " does not exist");
        return InstallOutcome::FileMissing;
    }
    return InstallFile(installer_file, digests) ? InstallOutcome::Succeeded : InstallOutcome::Failed;
}

InstallReport Installer::InstallComponents() {
    install_progress = -1.0;
    exit_code.reset();
    restart_needed = false;
    InstallReport report;
    report.components.assign(components.size(), InstallOutcome::NotRun);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const InstallerComponent& component = components[i];
        if (component.state != ProductStatus::InstallerAvailable) {
            continue;
        }
        Log(kChannel, LOG_INFO, "Run ", component.file.string(), " ", extra_argument);
        if (!RegularFileOrRemoved(component.file)) {
            Log(kChannel, LOG_ERROR, component.file, " does not exist");
            report.components[i] = InstallOutcome::FileMissing;
            report.outcome = InstallOutcome::FileMissing;
            return report;
        }
        const bool isArchive = EffectiveExtension(component.file) == ".zip";
        if (!InstallFile(component.file, component.digests)) {
            if (!isArchive) {
                Log(kChannel, LOG_ERROR, "Error during install of ", component.file.string());
            }
            report.components[i] = InstallOutcome::Failed;
            report.outcome = InstallOutcome::Failed;
            return report;
        }
        report.components[i] = InstallOutcome::Succeeded;
    }
    report.outcome = InstallOutcome::Succeeded;
    return report;
}

bool Installer::InstallFile(const boost::filesystem::path& file, const Digests& expected) {
    Platform::NoFollowFile held;
    if (!held.Open(file.string(), Platform::FileAccess::Read)) {
        Log(kChannel, LOG_ERROR, "Cannot open ", file.string(), " to install it");
        return false;
    }
    // Checked on the handle that the install then uses: what is extracted or run is
    // exactly what was checked here.
    if (!DigestsMatch(held, CheckBeforeUse(file, expected))) {
        return false;
    }
    return EffectiveExtension(file) == ".zip" ? ExtractArchive(held) : RunInstaller(held, silent);
}

}  // namespace Korvane::UpdateManager
