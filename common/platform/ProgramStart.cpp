#include "platform/ProgramStart.h"

namespace Korvane::Platform {

StartStep NextStartStep(StartMethod method, unsigned long errorCode) {
    if (errorCode == kStartSucceeded) {
        return StartStep::Started;
    }
    if (method == StartMethod::Direct) {
        return errorCode == kErrorElevationRequired ? StartStep::TryElevated : StartStep::Failed;
    }
    // An elevated start that still needs elevation will not get it by asking again.
    return errorCode == kErrorCancelled ? StartStep::Cancelled : StartStep::Failed;
}

}  // namespace Korvane::Platform
