#include "platform/Display.h"

namespace Korvane::Platform {

bool DisplayAvailable() {
    return true;
}

}  // namespace Korvane::Platform
