#pragma once

#include <string>
#include <tuple>

namespace Korvane::UpdateManager {

// A product's identity: its SKU (or numeric product id as text) and its type ("soft"
// for software). Keys order byte-wise by sku, then type.
struct ProductKey {
    std::string sku;
    std::string type;
};

inline bool operator<(const ProductKey& a, const ProductKey& b) {
    return std::tie(a.sku, a.type) < std::tie(b.sku, b.type);
}

inline bool operator==(const ProductKey& a, const ProductKey& b) { return a.sku == b.sku && a.type == b.type; }

inline bool operator!=(const ProductKey& a, const ProductKey& b) { return !(a == b); }

}  // namespace Korvane::UpdateManager
