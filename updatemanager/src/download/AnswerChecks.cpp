#include "download/AnswerChecks.h"

#include "LogText.h"
#include "web/ResponseHeaders.h"

namespace Korvane::UpdateManager {

bool PartStartsAt(const WebClient& client, std::int64_t start) {
    const std::optional<ContentRange> range = ParseContentRange(client.response().get("Content-Range", ""));
    return range && range->first && *range->first == start;
}

std::string AnswerRefusal(const WebClient& client, const DownloadItem& item, std::int64_t start) {
    if (client.status() == 206 && !PartStartsAt(client, start)) {
        return "the part served (Content-Range: " + LogText(client.response().get("Content-Range", "")) +
               ") does not start at byte " + std::to_string(start);
    }
    const std::int64_t length = client.contentLength();
    if (length >= 0) {
        if (item.expectedSize > 0 && start + length != item.expectedSize) {
            return std::to_string(length) + " bytes announced from byte " + std::to_string(start) + ", while " +
                   std::to_string(item.expectedSize) + " bytes are expected in all";
        }
        return "";
    }
    if (item.expectedSize <= 0 || item.expectedChecksum.empty()) {
        return "no Content-Length, and no expected size and checksum to check the body by";
    }
    return "";
}

}  // namespace Korvane::UpdateManager
