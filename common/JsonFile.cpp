/*
 * Reads and writes property trees as JSON files, passing the names through NativePath. Both
 * functions open the file themselves and give Boost a stream or a text, so its errors carry no
 * file name; each function catches them and throws the same message and line again with the path
 * added.
 */
#include "JsonFile.h"

#include "BoundedJson.h"
#include "platform/NativePath.h"

#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <iterator>

namespace Korvane {

void ReadJsonFile(const std::string& path, boost::property_tree::ptree& tree) {
    std::ifstream file(Platform::NativePath(path), std::ios::binary);
    if (!file) {
        throw boost::property_tree::json_parser_error("cannot open file", path, 0);
    }
    // The whole text is loaded because the nesting check runs over it before parsing. The extra
    // parentheses keep this from being taken for a function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
        ReadJsonText(text, tree);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw boost::property_tree::json_parser_error(error.message(), path, error.line());
    }
}

// As boost's write_json for a file name, which opens the file by its narrow name.
void WriteJsonFile(const std::string& path, const boost::property_tree::ptree& tree) {
    std::ofstream file(Platform::NativePath(path));
    if (!file) {
        throw boost::property_tree::json_parser_error("cannot open file", path, 0);
    }
    try {
        boost::property_tree::write_json(file, tree);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw boost::property_tree::json_parser_error(error.message(), path, error.line());
    }
}

}  // namespace Korvane
