/*
 * Completes a program path that has no extension by probing candidates through the caller's
 * `isFile`; a path that has one returns without a probe.
 */
#include "platform/ProgramLookup.h"

namespace Korvane::Platform {

namespace {

bool HasExtension(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // The dot must follow the last separator: "/opt/app.d/tool" has no extension.
    return dot != std::string::npos && (separator == std::string::npos || dot > separator);
}

}  // namespace

std::string ResolveProgramExtension(const std::string& program, const std::function<bool(const std::string&)>& isFile) {
    if (program.empty() || HasExtension(program)) {
        return program;
    }
    for (const char* extension : {".com", ".exe", ".bat", ".cmd"}) {
        if (isFile(program + extension)) {
            return program + extension;
        }
    }
    return program;
}

}  // namespace Korvane::Platform
