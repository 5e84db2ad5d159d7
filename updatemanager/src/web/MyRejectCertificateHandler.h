#pragma once

#include <Poco/Net/InvalidCertificateHandler.h>

namespace Poco::Korvane {

// Rejects every certificate that failed verification, after logging why (one error
// line on "web": the error, the certificate's names and validity, and the time).
// Called by the SSL manager on the thread doing the handshake, once per failure.
class MyRejectCertificateHandler : public Poco::Net::InvalidCertificateHandler {
public:
    explicit MyRejectCertificateHandler(bool handleErrorsOnServerSide);
    ~MyRejectCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& args) override;
};

}  // namespace Poco::Korvane
