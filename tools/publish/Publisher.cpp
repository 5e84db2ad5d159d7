#include "Publisher.h"

#include "JsonFile.h"
#include "download/FileChecks.h"
#include "scanner/Version.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <iterator>
#include <set>

namespace Korvane::Tools {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

// Characters that travel through the updater's request encoding and any web server
// unchanged; everything else would be percent-encoded twice on the way.
bool IsPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '~';
}

void CheckIdentifier(const std::string& what, const std::string& value) {
    if (value.empty() || value == "." || value == ".." ||
        std::find_if_not(value.begin(), value.end(), IsPlain) != value.end()) {
        throw PublishError("unusable " + what + " '" + value +
                           "': use letters, digits, '.', '_', '-' and '~' only");
    }
}

void CheckPlatformLimit(const std::string& what, const std::string& limit) {
    if (limit.empty()) {
        return;
    }
    std::size_t parts = 1;
    bool digitSeen = false;
    for (const char c : limit) {
        if (c == '.') {
            if (!digitSeen) {
                break;
            }
            ++parts;
            digitSeen = false;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else {
            digitSeen = false;
            break;
        }
    }
    if (!digitSeen || parts < 2 || parts > 3) {
        throw PublishError("unusable " + what + " '" + limit + "': write X.Y or X.Y.SP");
    }
}

void CheckFile(const std::string& what, const std::string& path) {
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw PublishError(what + " not found: " + path);
    }
}

// The name a file is published under: its own name with every other character than
// letters, digits, '.', '_', '-' and '~' written as '-'.
std::string PublishedName(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    for (char& c : name) {
        if (!IsPlain(c)) {
            c = '-';
        }
    }
    return name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The version of the document at `path`; "" when there is none.
std::string PublishedVersion(const fs::path& path) {
    if (!fs::exists(path)) {
        return std::string();
    }
    ptree document;
    try {
        ReadJsonFile(path.string(), document);
        for (const auto& product : document.get_child("resources")) {
            return product.second.get<std::string>("version", "");
        }
    } catch (const boost::property_tree::ptree_error&) {
        // An unreadable document has no version to keep order with.
    }
    return std::string();
}

void WriteAtomically(const fs::path& path, const ptree& document) {
    const fs::path temporary = path.parent_path() / fs::unique_path(path.filename().string() + ".%%%%%%.tmp");
    try {
        WriteJsonFile(temporary.string(), document);
        fs::rename(temporary, path);
    } catch (const std::exception& error) {
        boost::system::error_code ignored;
        fs::remove(temporary, ignored);
        throw PublishError("cannot write " + path.string() + ": " + error.what());
    }
}

// Copies `source` into `folder` under its published name and describes it.
struct PublishedFile {
    std::string url;
    std::uint64_t size = 0;
    std::string checksum;
};

PublishedFile CopyFile(const std::string& source, const fs::path& folder, const std::string& folderUrl) {
    const std::string name = PublishedName(source);
    const fs::path target = folder / name;
    try {
        fs::copy_file(source, target, fs::copy_option::overwrite_if_exists);
    } catch (const fs::filesystem_error& error) {
        throw PublishError("cannot write " + target.string() + ": " + error.code().message());
    }
    using namespace Korvane::UpdateManager;
    return PublishedFile{folderUrl + "/" + name, FileSize(target.string()), FileMd5(target.string())};
}

}  // namespace

std::string Publish(const Release& release) {
    CheckIdentifier("SKU", release.sku);
    CheckIdentifier("version", release.version);
    CheckIdentifier("type", release.type);
    CheckIdentifier("platform", release.platform);
    if (UpdateManager::PackVersion(release.version) == 0) {
        throw PublishError("unusable version '" + release.version +
                           "': write two to four numbers from 0 to 65535, like 1.2 or 1.2.3.4");
    }
    CheckPlatformLimit("platform minimum", release.platformMin);
    CheckPlatformLimit("platform maximum", release.platformMax);
    CheckFile("installer", release.installer);
    if (!release.releaseNotes.empty()) {
        CheckFile("release notes", release.releaseNotes);
    }
    std::set<std::string> names = {PublishedName(release.installer)};
    std::set<std::string> kinds;
    for (const auto& [kind, file] : release.components) {
        CheckIdentifier("component kind", kind);
        CheckFile("component " + kind, file);
        if (kind == "zvk" || !kinds.insert(kind).second) {
            throw PublishError("unusable component kind '" + kind + "': reserved or given twice");
        }
        if (!names.insert(PublishedName(file)).second) {
            throw PublishError("two files would be published as " + PublishedName(file));
        }
    }

    const fs::path out(release.outputFolder);
    const fs::path documents = out / "api" / "resources" / release.type / release.sku / release.platform;
    const fs::path latest = documents / "latest";
    const std::string published = PublishedVersion(latest);
    if (!published.empty() && !release.force &&
        UpdateManager::PackVersion(release.version) <= UpdateManager::PackVersion(published)) {
        throw PublishError("version " + release.version + " does not order after the published version " +
                           published + " (use --force to publish it anyway)");
    }

    const fs::path files = out / "files" / release.sku / release.version;
    try {
        fs::create_directories(files);
        fs::create_directories(documents);
    } catch (const fs::filesystem_error& error) {
        throw PublishError("cannot write the output folder " + out.string() + ": " + error.code().message());
    }
    std::string baseUrl = release.baseUrl;
    while (!baseUrl.empty() && baseUrl.back() == '/') {
        baseUrl.pop_back();
    }
    const std::string folderUrl = baseUrl + "/files/" + release.sku + "/" + release.version;

    const PublishedFile installer = CopyFile(release.installer, files, folderUrl);
    ptree product;
    product.put("product_sku", release.sku);
    product.put("name", release.name.empty() ? release.sku : release.name);
    product.put("permalink", installer.url);
    product.put("version", release.version);
    product.put("size", installer.size);
    product.put("checksum", installer.checksum);
    product.put("links.product_page.href", release.productPage.empty() ? baseUrl + "/" : release.productPage);
    if (!release.releaseNotes.empty()) {
        product.put("release_notes_html", ReadText(release.releaseNotes));
    }
    if (!release.platformMin.empty()) {
        product.put("platform_min_version", release.platformMin);
    }
    if (!release.platformMax.empty()) {
        product.put("platform_max_version", release.platformMax);
    }
    if (!release.components.empty()) {
        ptree components;
        for (const auto& [kind, file] : release.components) {
            const PublishedFile copy = CopyFile(file, files, folderUrl);
            ptree component;
            component.put("kind", kind);
            component.put("permalink", copy.url);
            component.put("size", copy.size);
            component.put("checksum", copy.checksum);
            component.put("hash", copy.checksum);
            components.push_back({"", component});
        }
        product.add_child("components", components);
    }
    ptree resources;
    resources.push_back({"", product});
    ptree document;
    document.add_child("resources", resources);

    WriteAtomically(documents / release.version, document);
    WriteAtomically(latest, document);
    return latest.string();
}

}  // namespace Korvane::Tools
