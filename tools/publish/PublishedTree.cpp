#include "PublishedTree.h"

#include <boost/property_tree/ptree.hpp>

namespace Korvane::Tools {

using boost::property_tree::ptree;

std::string FilesFolder(const DocumentTarget& target, const std::string& version) {
    return "files/" + target.type + "/" + target.sku + "/" + target.platform + "/" + version;
}

void BindDocument(ptree& document, const DocumentTarget& target) {
    document.put("type", target.type);
    document.put("platform", target.platform);
    ptree skus;
    skus.push_back({"", ptree(target.sku)});
    document.put_child("skus", skus);
}

}  // namespace Korvane::Tools
