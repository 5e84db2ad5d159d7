#include "core/ReleaseNotesPage.h"

#include "Log.h"
#include "Utf8Paths.h"
#include "core/SafeFileName.h"
#include "platform/NoFollowFile.h"
#include "platform/OwnerOnlyFolder.h"
#include "platform/Utf8.h"

#include <boost/filesystem.hpp>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kStyleBlock =
    "<style type=\"text/css\"> \n"
    "h1, h2, h3, ul, li,html,p{font-family:Arial, Helvetica, sans-serif; } \n"
    "li{font-size:18px;} \n"
    "h3{font-size:20px;}\n"
    "html{background-color:#f7f7f7;}\n"
    "p{font-size:18px;}\n"
    "</style>";

constexpr const char* kContext = "Korvane::UpdateManager::ProductDescription::AddResourceServerInfo";

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not valid there
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const std::optional<Platform::Utf8Character> character = Platform::DecodeUtf8At(text, i);
    if (!character) {
        return 0;
    }
    const char32_t code = character->code;
    // Indexed by sequence length: the smallest code point that needs that many bytes. Two bytes
    // that decode to 0x2F fall below 0x80 and are refused as overlong.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[character->length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return character->length;
}

}  // namespace

std::optional<std::string> ReleaseNotesPageContent(const std::string& fragment) {
    std::string page = std::string(kStyleBlock) + "\n\n";
    // The step is a whole sequence, so a multi-byte character is never split. A length of 0
    // returns before the step, so each pass moves forward.
    for (std::size_t i = 0; i < fragment.size();) {
        const std::size_t length = SequenceLength(fragment, i);
        if (length == 0) {
            return std::nullopt;
        }
        const std::string sequence = fragment.substr(i, length);
        // The UTF-8 bytes of the curly double quotes U+201C and U+201D; the next branch takes the
        // single ones, U+2018 and U+2019.
        if (sequence == "\xE2\x80\x9C" || sequence == "\xE2\x80\x9D") {
            page += '"';
        } else if (sequence == "\xE2\x80\x98" || sequence == "\xE2\x80\x99") {
            page += '\'';
        } else {
            page += sequence;
        }
        i += length;
    }
    return page;
}

std::string WriteReleaseNotesPage(const std::string& folder, const std::string& type, const std::string& sku,
                                  const std::string& fragment) {
    namespace fs = boost::filesystem;
    if (folder.empty()) {
        Log("description", LOG_ERROR, "Resources Folder not yet defined");
        return std::string();  // never a folder relative to wherever the program was started
    }
    const std::string destDir = (fs::path(folder) / "temp").string();
    try {
        const std::optional<std::string> content = ReleaseNotesPageContent(fragment);
        const fs::path dest(destDir);
        if (!content || !fs::is_directory(SystemPath(dest.parent_path())) ||
            !Platform::CreateOwnerOnlyFolder(destDir)) {
            return std::string();
        }
        const fs::path page = dest / SafeFileName(type + "_" + sku + ".html");
        // Written afresh: whatever is at the path (a link included) goes first.
        fs::remove_all(SystemPath(page));
        Platform::NoFollowFile out;
        if (!out.Open(page.string(), Platform::FileAccess::CreateNew) || !out.Write(content->data(), content->size()) ||
            !out.Close()) {
            return std::string();
        }
        std::string url = "file://" + page.string();
        for (char& c : url) {
            if (c == '\\') {
                c = '/';
            }
        }
        return url;
    } catch (const fs::filesystem_error& error) {
        Log("description", LOG_ERROR, kContext, error.what(), "\n[LOG] ## ", "dest_dir", " = ", destDir);
    }
    return std::string();
}

}  // namespace Korvane::UpdateManager
