#include "PublishedTree.h"

#include "BoundedJson.h"
#include "FileChecks.h"
#include "Publisher.h"
#include "Sha256.h"
#include "release/ReleaseDocument.h"
#include "release/SignatureVerifier.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <optional>
#include <vector>

namespace Korvane::Tools {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

// At most `limit` bytes from the start of the file at `path`; nothing when it cannot
// be opened.
std::optional<std::string> ReadStart(const fs::path& path, std::size_t limit) {
    std::ifstream in(path.string(), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Whether `node` is the text `value` alone.
bool IsText(const ptree& node, const std::string& value) { return node.empty() && node.data() == value; }

// Why the binding members of `document` do not fit `target`; "" when each one that
// is present does.
std::string BindingMismatch(const ptree& document, const ReleaseTarget& target) {
    for (const auto& [member, value] : {std::pair{"type", &target.type}, {"platform", &target.platform}}) {
        const auto node = document.get_child_optional(member);
        if (node && !IsText(*node, *value)) {
            return std::string("it names ") + member + " '" + node->data() + "', not its folder's '" + *value + "'";
        }
    }
    const auto skus = document.get_child_optional("skus");
    if (skus && (skus->size() != 1 || !skus->front().first.empty() || !IsText(skus->front().second, target.sku))) {
        return "its \"skus\" are not [\"" + target.sku + "\"], its folder's SKU";
    }
    return std::string();
}

// The file below `tree` that `url` downloads, found by the path after its "files"
// segment: files/TYPE/SKU/PLATFORM/VERSION/NAME of `target`, or files/SKU/VERSION/NAME
// as releases were published before per-platform folders. Empty for any other
// address.
fs::path PublishedFilePath(const fs::path& tree, const ReleaseTarget& target, const std::string& url) {
    std::vector<std::string> segments;
    try {
        Poco::URI(url).getPathSegments(segments);
    } catch (const Poco::SyntaxException&) {
        return fs::path();
    }
    const std::size_t count = segments.size();
    std::size_t files = count;
    if (count >= 6 && segments[count - 6] == "files" && segments[count - 5] == target.type &&
        segments[count - 4] == target.sku && segments[count - 3] == target.platform) {
        files = count - 6;
    } else if (count >= 4 && segments[count - 4] == "files" && segments[count - 3] == target.sku) {
        files = count - 4;
    } else {
        return fs::path();
    }
    fs::path path = tree;
    for (std::size_t i = files; i < count; ++i) {
        if (segments[i] == "." || segments[i] == "..") {
            return fs::path();
        }
        path /= segments[i];
    }
    return path;
}

// Why the file that `described` (an installer, a component, the compressed installer or
// a patch) names is not in `tree`
// as described; "" when it is.
std::string FileMismatch(const fs::path& tree, const ReleaseTarget& target, const ptree& described) {
    const std::string url = described.get<std::string>("permalink", "");
    const auto size = described.get_optional<std::uint64_t>("size");
    const std::string sha256 = described.get<std::string>("sha256", "");
    if (url.empty()) {
        return "a file has no permalink";
    }
    if (!size || sha256.empty()) {
        return url + " has no size and SHA-256";
    }
    const fs::path file = PublishedFilePath(tree, target, url);
    if (file.empty()) {
        return url + " does not name a file of the tree";
    }
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
        return url + " names " + file.string() + ", which is not a file";
    }
    if (UpdateManager::FileSize(file) != *size || !UpdateManager::SameSha256(sha256, UpdateManager::FileSha256(file))) {
        return file.string() + " does not have the size and SHA-256 that the document records";
    }
    return std::string();
}

// Why the files of the build `build` (a product object, a candidate or a channel's
// release: installer, components, compressed installer and patches) are not in `tree`
// as described; "" when they are.
std::string BuildMismatch(const fs::path& tree, const ReleaseTarget& target, const ptree& build) {
    if (std::string file = FileMismatch(tree, target, build); !file.empty()) {
        return file;
    }
    if (const auto compressed = build.get_child_optional("compressed")) {
        if (std::string file = FileMismatch(tree, target, *compressed); !file.empty()) {
            return file;
        }
    }
    for (const char* list : {"components", "patches"}) {
        if (const auto files = build.get_child_optional(list)) {
            for (const auto& [unused, described] : *files) {
                if (std::string file = FileMismatch(tree, target, described); !file.empty()) {
                    return file;
                }
            }
        }
    }
    return std::string();
}

// Why `document` may not be signed again for `target` in `tree`; "" when it may.
std::string ContentMismatch(const fs::path& tree, const ReleaseTarget& target, const ptree& document) {
    if (std::string binding = BindingMismatch(document, target); !binding.empty()) {
        return binding;
    }
    const auto products = document.get_child_optional("resources");
    if (!products || products->empty()) {
        return "it lists no products";
    }
    for (const auto& [ignored, product] : *products) {
        const std::string sku = product.get<std::string>("product_sku", "");
        if (sku != target.sku) {
            return "it describes product '" + sku + "', not its folder's '" + target.sku + "'";
        }
        if (std::string files = BuildMismatch(tree, target, product); !files.empty()) {
            return files;
        }
        if (const auto candidate = product.get_child_optional("candidate")) {
            if (std::string files = BuildMismatch(tree, target, *candidate); !files.empty()) {
                return files;
            }
        }
        if (const auto channels = product.get_child_optional("channels")) {
            for (const auto& [name, channel] : *channels) {
                if (std::string files = BuildMismatch(tree, target, channel); !files.empty()) {
                    return files;
                }
            }
        }
    }
    return std::string();
}

}  // namespace

ptree ResignableDocument(const fs::path& tree, const fs::path& path, const UpdateManager::SignatureVerifier& verifier) {
    const auto refusal = [&](const std::string& reason) {
        return PublishError("cannot re-sign " + path.string() + ": " + reason);
    };
    const fs::path folder = path.parent_path();
    const ReleaseTarget target{folder.parent_path().parent_path().filename().string(),
                                folder.parent_path().filename().string(), folder.filename().string()};

    const auto limit = static_cast<std::size_t>(UpdateManager::kResourcesDocumentLimit);
    const std::optional<std::string> text = ReadStart(path, limit + 1);
    if (!text) {
        throw refusal("it cannot be read");
    }
    if (text->size() > limit) {
        throw refusal("it is larger than clients read");
    }
    // Clients read no more of a signature file than this either.
    const fs::path signatureFile = UpdateManager::SignatureUrl(path.string(), *text);
    const std::optional<std::string> signatures =
        ReadStart(signatureFile, UpdateManager::SignatureVerifier::kMaxSignatureFileSize);
    if (!signatures || !verifier.Verify(*text, *signatures)) {
        throw refusal("no signature by a given key verifies it (" + signatureFile.filename().string() + ")");
    }

    ptree document;
    try {
        ReadJsonText(*text, document);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw refusal(error.message());
    }
    if (const std::string reason = ContentMismatch(tree, target, document); !reason.empty()) {
        throw refusal(reason);
    }
    UpdateManager::BindReleaseDocument(document, target);
    return document;
}

}  // namespace Korvane::Tools
