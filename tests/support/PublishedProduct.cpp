/*
 * Puts products on a TestHttpServer in two ways. PublishProduct builds a JSON description in
 * memory and routes it together with the installer it points to. PublishIntoTree lets an external
 * publisher program write a folder tree, which ServeFolder then maps to routes file by file. In
 * both cases a route answers from what its handler captured: the content itself, or the path of a
 * file.
 */
#include "PublishedProduct.h"

#include "Files.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <sstream>

namespace Korvane::Testing {

std::string ResourcesPath(const std::string& sku, const std::string& type) {
    return "/api/resources/" + type + "/" + sku + "/windows/latest";
}

std::string Md5Hex(const std::string& content) {
    Poco::MD5Engine md5;
    md5.update(content);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

std::string ProductDocument(const std::string& sku, const std::string& version, const std::string& permalink,
                            const std::string& content, const std::string& extra) {
    std::ostringstream json;
    // The values go in unescaped, so they must already be valid inside JSON strings. The size is
    // written as a string too.
    json << R"({"resources": [{"product_sku": ")" << sku << R"(", "name": ")" << sku << R"(", "permalink": ")"
         << permalink << R"(", "version": ")" << version << R"(", "size": ")" << content.size()
         << R"(", "checksum": ")" << Md5Hex(content) << R"(", "links": {"product_page": {"href": "p"}})"
         << (extra.empty() ? "" : ", " + extra) << "}]}";
    return json.str();
}

void ServeFolder(TestHttpServer& server, const std::string& root) {
    namespace fs = boost::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!fs::is_regular_file(entry.path())) {
            continue;
        }
        const std::string path = entry.path().string();
        // With root /tmp/t, the file /tmp/t/a/b.json is served at /a/b.json. The handler captures
        // the path by value because it outlives the loop.
        server.Route("/" + entry.path().lexically_relative(root).generic_string(),
                     [path](const ReceivedRequest& request) {
                         return fs::exists(path) ? ServeContent(ReadFile(path), request) : Respond(404, "");
                     });
    }
}

void PublishProduct(TestHttpServer& server, const std::string& sku, const std::string& version,
                    const std::string& fileName, const std::string& content, const std::string& extra,
                    const std::string& type) {
    // Size and checksum are computed here from the content, so changed content has to be published
    // again.
    const std::string document = ProductDocument(sku, version, server.Url("/files/" + fileName), content, extra);
    server.Route(ResourcesPath(sku, type), [document](const ReceivedRequest&) { return Respond(200, document); });
    server.RouteContent("/files/" + fileName, content);
}

CommandResult PublishIntoTree(const std::string& publisher, const std::string& tree, TestHttpServer& server,
                              const std::string& installer, std::vector<std::string> arguments) {
    std::string command = ShellQuoted(publisher) + " --out " + ShellQuoted(tree) + " --sku app";
    // Only an argument that is exactly "--version" counts; "--version=1" would not add the other
    // two options.
    if (std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
        arguments.insert(arguments.end(), {"--base-url", server.Url("/"), "--installer", installer});
    }
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    CommandResult run = RunShellCommand(command);
    // Served whatever the exit code, and only after the run, because routes are made just for
    // files that exist by now.
    ServeFolder(server, tree);
    return run;
}

}  // namespace Korvane::Testing
