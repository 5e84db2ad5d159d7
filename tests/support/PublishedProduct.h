#pragma once

#include "ShellCommand.h"
#include "TestHttpServer.h"

#include <string>
#include <vector>

namespace Korvane::Testing {

// The request path under which the update manager asks for a product's latest version.
std::string ResourcesPath(const std::string& sku, const std::string& type = "soft");

// The MD5 digest of `content` as 32 lower-case hex digits.
std::string Md5Hex(const std::string& content);

// The resources server's answer for version `version` of product `sku` whose installer
// `content` is downloaded from `permalink`; `extra` as for PublishProduct.
std::string ProductDocument(const std::string& sku, const std::string& version, const std::string& permalink,
                            const std::string& content, const std::string& extra = "");
// Serves every file now below `root` at its path relative to `root` ("/" + path with
// '/'), as a static web server would: read when asked for, 404 once it is gone. Call
// again after adding files.
void ServeFolder(TestHttpServer& server, const std::string& root);

// Runs the publisher `publisher` (updater-publish) on the tree `tree` for the product
// "app" with `arguments`; when they name a --version, the server's base URL and
// `installer` go with them. Then serves the tree (ServeFolder). Answers the run.
CommandResult PublishIntoTree(const std::string& publisher, const std::string& tree, TestHttpServer& server,
                              const std::string& installer, std::vector<std::string> arguments);

// Publishes `content` as version `version` of product `sku` on `server`: the installer
// at /files/<fileName> (served with ranges) and, at the product's resources path, a
// description naming its URL, size and MD5; `extra` members are added to the product
// object (JSON text without braces, e.g. "\"platform_min_version\": \"11.0\"").
void PublishProduct(TestHttpServer& server, const std::string& sku, const std::string& version,
                    const std::string& fileName, const std::string& content, const std::string& extra = "",
                    const std::string& type = "soft");

}  // namespace Korvane::Testing
