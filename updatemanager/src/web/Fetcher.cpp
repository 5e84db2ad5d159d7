/*
 * Looks up response fields by a case-blind scan in which the first match wins, and supplies the
 * sink defaults: take the whole body, append each piece to a string.
 */
#include "web/Fetcher.h"

#include <boost/algorithm/string/predicate.hpp>

namespace Korvane::UpdateManager {

std::string Response::Header(const std::string& name, const std::string& fallback) const {
    for (const auto& [field, value] : headers) {
        if (boost::algorithm::iequals(field, name)) {
            return value;
        }
    }
    return fallback;
}

BodySink::Use BodySink::Open(const Response&) { return Use{}; }

bool TextSink::Write(const char* data, std::size_t size) {
    text_.append(data, size);
    return true;
}

}  // namespace Korvane::UpdateManager
