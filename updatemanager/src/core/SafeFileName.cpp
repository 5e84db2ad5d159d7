/*
 * Works byte by byte in place, so different texts can give the same name.
 */
#include "core/SafeFileName.h"

namespace Korvane::UpdateManager {

std::string SafeFileName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        // The cast keeps bytes above 0x7F, negative where char is signed, from passing as control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) {
            c = '_';
        }
    }
    return name;
}

}  // namespace Korvane::UpdateManager
