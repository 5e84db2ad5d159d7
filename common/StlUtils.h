#pragma once

#include <iterator>
#include <stdexcept>
#include <string>

namespace stlutils {

// Joins the texts of [first, last) with ";" between neighbours; an empty range gives
// "". Throws std::invalid_argument when last lies before first.
template <typename Iterator>
std::string join(Iterator first, Iterator last) {
    if (first == last) {
        return std::string();
    }
    const auto count = std::distance(first, last);
    if (count < 1) {
        throw std::invalid_argument("stlutils::join : end must be reachable from begin");
    }
    std::size_t length = static_cast<std::size_t>(count - 1);
    for (Iterator it = first; it != last; ++it) {
        length += it->size();
    }
    std::string joined;
    joined.reserve(length);
    joined += *first;
    for (Iterator it = std::next(first); it != last; ++it) {
        joined += ';';
        joined += *it;
    }
    return joined;
}

}  // namespace stlutils
