/*
 * Turns a failed certificate check into one log line and a refusal: the handler reads the error
 * and the certificate from the event's arguments, then writes its verdict back into them.
 */
#include "MyRejectCertificateHandler.h"

#include "Log.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/VerificationErrorArgs.h>

namespace Poco::Korvane {

namespace {

constexpr const char* kChannel = "web";
constexpr const char* kDatePattern = "%w, %d %b %Y %H:%M:%S %Z";

std::string FormatDate(const Poco::DateTime& date) { return Poco::DateTimeFormatter::format(date, kDatePattern); }

}  // namespace

MyRejectCertificateHandler::MyRejectCertificateHandler(bool handleErrorsOnServerSide)
    : Poco::Net::InvalidCertificateHandler(handleErrorsOnServerSide) {}

MyRejectCertificateHandler::~MyRejectCertificateHandler() = default;

void MyRejectCertificateHandler::onInvalidCertificate(const void* /*sender*/, Poco::Net::VerificationErrorArgs& args) {
    // The level is asked first so that names and dates are formatted only when the line will be
    // written; the verdict below does not depend on it.
    if (CLog::Instance().IsEnabled(kChannel, LOG_ERROR)) {
        const Poco::Net::X509Certificate& certificate = args.certificate();
        // X509Certificate reads the certificate's time fields ("%y%m%d%H%M%S" for UTCTime).
        ::Korvane::Log(kChannel, LOG_ERROR, "Certificate rejected: ", args.errorMessage(),
                       "; error number: ", args.errorNumber(), "; depth: ", args.errorDepth(),
                       "; issuer: ", certificate.issuerName(), "; subject: ", certificate.subjectName(),
                       "; common name: ", certificate.commonName(), "; valid from: ", FormatDate(certificate.validFrom()),
                       "; valid until: ", FormatDate(certificate.expiresOn()), "; now: ", FormatDate(Poco::DateTime()));
    }
    // Stays outside the logging branch: the SSL manager reads the verdict from args, and false
    // leaves the verification error standing.
    args.setIgnoreError(false);
}

}  // namespace Poco::Korvane
