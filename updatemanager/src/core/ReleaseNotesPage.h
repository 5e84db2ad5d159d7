#pragma once

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The release notes page for an HTML fragment: the fixed style block, two line ends,
// then the fragment with typographic quotes made plain. Nothing when the fragment
// is not valid UTF-8.
std::optional<std::string> ReleaseNotesPageContent(const std::string& fragment);

// Writes the page as "<type>_<sku>.html" into the folder "temp" of `folder` (the
// engine's per-user folder), creating that one level owner-only when `folder` exists,
// and returns the page's "file://" URL (forward slashes). The page is created afresh
// (whatever was at its path goes first, a link is never followed). Characters a file
// name cannot hold are written as '_'. Returns "" when no page was written; an empty
// `folder` logs "Resources Folder not yet defined" and a file-system error is logged,
// both on "description", and give "".
std::string WriteReleaseNotesPage(const std::string& folder, const std::string& type, const std::string& sku,
                                  const std::string& fragment);

}  // namespace Korvane::UpdateManager
