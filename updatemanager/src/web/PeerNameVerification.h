#pragma once

#include <Poco/Net/Context.h>

namespace Korvane::UpdateManager {

// Makes a client context check, during certificate verification, that the server's
// certificate names the host the connection was made for (the TLS server name the
// client sends), on every address, loopback included. A mismatch is a verification
// failure like any other: the SSL manager's invalid-certificate handler hears of it
// (error X509_V_ERR_HOSTNAME_MISMATCH) and decides.
void VerifyPeerNames(Poco::Net::Context& context);

}  // namespace Korvane::UpdateManager
