#pragma once

#include "download/DownloadItem.h"
#include "web/WebClient.h"

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Whether the client's answer, a 206, carries the part of the resource that starts at
// byte `start` by its Content-Range. Any thread, while the client is not in use.
bool PartStartsAt(const WebClient& client, std::int64_t start);

// Why the body of the client's successful answer, which starts at byte `start` of the
// resource, must not be written for `item`; empty when it may. Refused are: a 206 that
// does not start at `start`; an announced length that with `start` does not make the
// item's expected size, when one is given; and a body without Content-Length unless
// the item has both an expected size and a checksum to check it by.
std::string AnswerRefusal(const WebClient& client, const DownloadItem& item, std::int64_t start);

}  // namespace Korvane::UpdateManager
