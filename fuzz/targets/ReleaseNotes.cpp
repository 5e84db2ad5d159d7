// The release notes page and the UTF-8 decoder under it: decoding steps forward within
// the text, and a page is made only when the fragment decodes throughout.
#include "FuzzSupport.h"
#include "core/ReleaseNotesPage.h"
#include "platform/Utf8.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fragment = Fuzzing::Text(data, size);
    bool valid = true;
    for (std::size_t at = 0; at < fragment.size();) {
        const auto character = Platform::DecodeUtf8At(fragment, at);
        if (!character) {
            valid = false;
            ++at;
            continue;
        }
        Fuzzing::Check(character->length >= 1 && character->length <= 4, "1 to 4 bytes a character");
        Fuzzing::Check(at + character->length <= fragment.size(), "a character within the text");
        at += character->length;
    }
    const auto page = UpdateManager::ReleaseNotesPageContent(fragment);
    Fuzzing::Check(!page || valid, "a page only for a UTF-8 fragment");
    return 0;
}
