#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Identity of a product: its SKU (or numeric product id as text) and its type ("soft"
// for software products). Keys order byte-wise by sku, then by type.
struct ProductKey {
    std::string sku;
    std::string type;
};

inline bool operator<(const ProductKey& left, const ProductKey& right) {
    return left.sku != right.sku ? left.sku < right.sku : left.type < right.type;
}

inline bool operator==(const ProductKey& left, const ProductKey& right) {
    return left.sku == right.sku && left.type == right.type;
}

}  // namespace Korvane::UpdateManager
