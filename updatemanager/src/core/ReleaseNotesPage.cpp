#include "core/ReleaseNotesPage.h"

#include "Log.h"
#include "Resources.h"
#include "core/SafeFileName.h"
#include "platform/Utf8.h"

#include <boost/filesystem.hpp>

#include <fstream>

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
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[character->length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return character->length;
}

}  // namespace

std::optional<std::string> ReleaseNotesPageContent(const std::string& fragment) {
    std::string page = std::string(kStyleBlock) + "\n\n";
    for (std::size_t i = 0; i < fragment.size();) {
        const std::size_t length = SequenceLength(fragment, i);
        if (length == 0) {
            return std::nullopt;
        }
        const std::string sequence = fragment.substr(i, length);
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

std::string WriteReleaseNotesPage(const std::string& type, const std::string& sku, const std::string& fragment) {
    namespace fs = boost::filesystem;
    const std::string destDir = Korvane::Resources::Instance().GetResourcesFolder() + "temp";
    try {
        const std::optional<std::string> content = ReleaseNotesPageContent(fragment);
        const fs::path dest(destDir);
        const fs::path parent = dest.has_parent_path() ? dest.parent_path() : fs::current_path();
        if (!content || !fs::is_directory(parent)) {
            return std::string();
        }
        if (!fs::exists(dest)) {
            fs::create_directory(dest);
        }
        const fs::path page = fs::absolute(dest / SafeFileName(type + "_" + sku + ".html"));
        std::ofstream out(page.string(), std::ios::out | std::ios::trunc);
        if (!out) {
            return std::string();
        }
        out << *content;
        out.close();
        if (!out) {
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
