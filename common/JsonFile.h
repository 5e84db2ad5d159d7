#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Korvane {

// Reads a whole JSON file into `tree` (default locale), nested at most kJsonDepthLimit
// levels (BoundedJson.h). Throws
// boost::property_tree::json_parser_error: "cannot open file", or the parser's
// description and line for malformed content.
void ReadJsonFile(const std::string& path, boost::property_tree::ptree& tree);

// Writes `tree` pretty-printed, followed by a newline, replacing the file. Throws
// json_parser_error "cannot open file" or "write error".
void WriteJsonFile(const std::string& path, const boost::property_tree::ptree& tree);

}  // namespace Korvane
