#pragma once

#include <string>

namespace Korvane::UpdateManager {

// The User-Agent of every request: "updater/VERSION (SYSTEM VERSION)", for example
// "updater/2.1.0 (Windows 10.0.19045)", so that a vendor's access logs tell updater
// versions and systems apart. Any thread.
std::string UserAgent();

// This updater's version ("2.1.0"). Any thread.
std::string UpdaterVersion();

}  // namespace Korvane::UpdateManager
