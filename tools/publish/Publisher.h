#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Tools {

// What to publish: one release of one product.
struct Release {
    std::string outputFolder;
    std::string baseUrl;
    std::string sku;
    std::string version;
    std::string installer;  // path of the installer file
    std::string type = "soft";
    std::string platform = "windows";
    std::string name;          // default: the SKU
    std::string releaseNotes;  // path of an HTML fragment, optional
    std::string productPage;   // default: the base URL
    std::string platformMin;
    std::string platformMax;
    std::vector<std::pair<std::string, std::string>> components;  // kind, file
    bool force = false;
};

// A release that cannot be published; what() is the one-line reason.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Publishes a release into a static resources tree: copies the files under
// files/SKU/VERSION/ and writes api/resources/TYPE/SKU/PLATFORM/latest and .../VERSION
// (each file atomically). Returns the path of the "latest" document. Throws
// PublishError for a missing file, an unusable version, identifier or base URL, a
// version that does not order after the published one or a published document whose
// version cannot be read (both unless force), or an output folder that cannot be
// written.
std::string Publish(const Release& release);

}  // namespace Korvane::Tools
