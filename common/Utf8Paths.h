#pragma once

#include <boost/filesystem/path.hpp>

namespace Korvane {

// Makes every boost::filesystem::path of the process read and give narrow text as
// UTF-8, which is how the program keeps paths; without it a Windows program reads
// them in the ANSI code page, where most letters of other scripts have no place.
// Call once at the start of main, before any other thread runs or any path is made.
void UseUtf8Paths();

// `path` as boost's file functions should be given it: on Windows absolute in the
// "\\?\\" form when it is too long for the plain Windows file functions
// (Platform::NativePath); otherwise unchanged. Needs UseUtf8Paths. Any thread.
boost::filesystem::path SystemPath(const boost::filesystem::path& path);

}  // namespace Korvane
