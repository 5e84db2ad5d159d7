#include "JsonFile.h"

#include <boost/property_tree/json_parser.hpp>

namespace Korvane {

void ReadJsonFile(const std::string& path, boost::property_tree::ptree& tree) {
    boost::property_tree::read_json(path, tree);
}

void WriteJsonFile(const std::string& path, const boost::property_tree::ptree& tree) {
    boost::property_tree::write_json(path, tree);
}

}  // namespace Korvane
