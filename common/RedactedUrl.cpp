#include "RedactedUrl.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

namespace {

constexpr const char* kHidden = "***";

// The query (without its '?') with every value hidden; a part without '=' may itself
// be a secret and is hidden whole.
std::string RedactedQuery(const std::string& query) {
    std::string result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find_first_of("&;", start);
        const std::string part = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t equals = part.find('=');
        if (!part.empty()) {
            result += equals == std::string::npos ? kHidden : part.substr(0, equals + 1) + kHidden;
        }
        if (end == std::string::npos) {
            return result;
        }
        result += query[end];
        start = end + 1;
    }
}

bool StartsUrl(const std::string& text, std::size_t at) {
    for (const char* scheme : {"http://", "https://", "http:\\/\\/", "https:\\/\\/"}) {
        const std::string prefix(scheme);
        if (text.size() - at >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string RedactedUrl(const std::string& url) {
    const std::size_t fragment = std::min(url.find('#'), url.size());
    std::string head = url.substr(0, fragment);
    const std::size_t schemeEnd = head.find("://");
    const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd =
        schemeEnd == std::string::npos ? 0 : std::min(head.find_first_of("/?", authorityStart), head.size());
    const std::size_t at = head.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (schemeEnd != std::string::npos && at != std::string::npos && at >= authorityStart) {
        const std::size_t colon = head.find(':', authorityStart);
        if (colon != std::string::npos && colon < at) {
            head = head.substr(0, colon + 1) + kHidden + head.substr(at);
        }
    }
    const std::size_t question = head.find('?', schemeEnd == std::string::npos ? 0 : authorityStart);
    if (question != std::string::npos) {
        head = head.substr(0, question + 1) + RedactedQuery(head.substr(question + 1));
    }
    return head + url.substr(fragment);
}

std::string RedactedUrls(const std::string& text) {
    std::string result;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!StartsUrl(text, i)) {
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               std::string("\"'<>").find(text[end]) == std::string::npos) {
            ++end;
        }
        // A JSON text may write "/" as "\/"; the log shows the plain form.
        std::string url = text.substr(i, end - i);
        for (std::size_t slash = url.find("\\/"); slash != std::string::npos; slash = url.find("\\/", slash)) {
            url.erase(slash, 1);
            ++slash;
        }
        result += text.substr(copied, i - copied) + RedactedUrl(url);
        copied = end;
        i = end - 1;
    }
    return result + text.substr(copied);
}

}  // namespace Korvane
