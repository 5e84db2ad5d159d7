#include "OutcomeReports.h"

#include "BoundedJson.h"
#include "DurableFile.h"
#include "FileChecks.h"
#include "JsonString.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "core/SafeFileName.h"
#include "core/TlsSetUp.h"
#include "platform/Process.h"
#include "web/Fetcher.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

namespace Korvane::Updater {

namespace {

const char* const kChannel = "update_manager";
constexpr std::size_t kSettingsFileLimit = 4096;

// Takes no body: the answer's head is all a report waits for.
class DroppingSink : public UpdateManager::BodySink {
public:
    Use Open(const UpdateManager::Response&) override { return Use{false, 0}; }
    bool Write(const char*, std::size_t) override { return false; }
};

}  // namespace

std::string ReportSettingsFilePath(const std::string& stateFolder, const std::string& sku) {
    return stateFolder + "/report-" + UpdateManager::SafeFileName(sku) + ".json";
}

bool KeepReportSettings(const std::string& stateFolder, const std::string& sku,
                        const std::optional<UpdateManager::ReleaseReport>& report) {
    const std::string path = ReportSettingsFilePath(stateFolder, sku);
    if (!report) {
        boost::system::error_code error;
        boost::filesystem::remove(SystemPath(path), error);
        if (error) {
            Log(kChannel, LOG_ERROR, "Could not remove ", path, ": ", error.message());
            return false;
        }
        return true;
    }
    const std::string text =
        "{\"url\":" + JsonString(report->url) + ",\"sample\":" + std::to_string(report->sample) + "}\n";
    const std::string error = ReplaceFileDurably(path, text);
    if (!error.empty()) {
        Log(kChannel, LOG_ERROR, "Could not write ", path, ": ", error);
        return false;
    }
    return true;
}

std::optional<UpdateManager::ReleaseReport> KeptReportSettings(const std::string& stateFolder, const std::string& sku) {
    // One byte more than the limit is asked for, so that a file of 4097 bytes or more shows by its
    // size and is refused instead of parsed cut short; exactly 4096 bytes still pass.
    const std::optional<std::string> text =
        UpdateManager::FileStart(ReportSettingsFilePath(stateFolder, sku), kSettingsFileLimit + 1);
    if (!text || text->empty() || text->size() > kSettingsFileLimit) {
        return std::nullopt;
    }
    try {
        boost::property_tree::ptree tree;
        ReadJsonText(*text, tree);
        return UpdateManager::ReadReleaseReport(tree);
    } catch (const boost::property_tree::ptree_error&) {
        // Errors of the property tree count as no settings; other exceptions go on to the caller.
        return std::nullopt;
    }
}

bool ReportUrlAllowed(const std::string& url, const std::string& server) {
    const bool secure = url.rfind("https://", 0) == 0;
    if (!secure && url.rfind("http://", 0) != 0) {
        return false;
    }
    return secure || server.rfind("https://", 0) != 0;
}

bool InReportSample(const std::optional<UpdateManager::InstallId>& id, std::uint32_t sample) {
    // A full sample is settled before the id is looked at. Below it the comparison is strict: with
    // a sample of 500, bucket 499 reports and bucket 500 does not.
    if (sample >= UpdateManager::kRolloutBasisPoints) {
        return true;
    }
    return id && UpdateManager::RolloutBucket(*id, "report") < sample;
}

std::string ReportRequestUrl(const std::string& url, const UpdateManager::OutcomeReport& report) {
    // The fragment goes first, so that a '?' inside it is not taken for a query: "u#a?b" gets '?',
    // "u?x=1#a" gets '&'. Without a '#', find gives npos and substr keeps the whole URL.
    const std::string base = url.substr(0, url.find('#'));
    return base + (base.find('?') == std::string::npos ? "?" : "&") + UpdateManager::OutcomeReportQuery(report);
}

bool SendOutcomeReport(const std::string& url) {
    const std::string program = Platform::ModulePath();
    // The program is named twice: as the file to start and as argument 0. That puts the option at
    // index 1 and the URL at index 2, where main looks for them.
    if (program.empty() || !Platform::StartDetached(program, {program, kSendReportOption, url})) {
        Log(kChannel, LOG_WARNING, "The outcome report could not be sent: its sender did not start");
        return false;
    }
    return true;
}

bool SendOutcomeReportNow(const std::string& url) {
    // The scheme is tested here too, because the URL comes from the command line and need not have
    // passed ReportUrlAllowed.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        return false;
    }
    const UpdateManager::TlsSetUp tls;
    UpdateManager::Request request;
    request.url = url;
    request.deadline = kReportDeadline;
    DroppingSink sink;
    const UpdateManager::Response answer = UpdateManager::NewWebFetcher()->Fetch(request, sink);
    // Any HTTP status counts as an answer, 404 and 500 included; 0 stands for none.
    return answer.status != 0;
}

}  // namespace Korvane::Updater
