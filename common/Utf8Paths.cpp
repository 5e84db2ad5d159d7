#include "Utf8Paths.h"

#include "platform/NativePath.h"
#include "platform/WideText.h"

#include <boost/filesystem/path.hpp>

namespace Korvane {

void UseUtf8Paths() { boost::filesystem::path::imbue(Platform::Utf8WideLocale()); }

boost::filesystem::path SystemPath(const boost::filesystem::path& path) {
    return boost::filesystem::path(Platform::NativePath(path.string()).native());
}

}  // namespace Korvane
