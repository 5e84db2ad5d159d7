#pragma once

#include <string>

namespace Korvane {

// The one spelling of a resources server address, so that every way of writing the
// same server asks the same URLs and names the same state: the scheme and the host in
// lower case, the default port of the scheme dropped (":443" for https, ":80" for
// http and for an address without a scheme, which means http), and no '/' at the end.
// User information and the path keep their case ("HTTPS://Host:443/Updates/" becomes
// "https://host/Updates"). Text that is not an address comes back without its
// trailing slashes. Any thread.
std::string NormalisedServerAddress(const std::string& address);

}  // namespace Korvane
