/*
 * Builds a small certificate hierarchy with the openssl command line: two self-signed CAs and four
 * server identities signed by one or the other. The constructor makes the CAs first, because
 * MakeServer finds the signer's certificate and key by file name in the shared folder. A failing
 * openssl command throws out of the constructor.
 */
#include "TlsMaterial.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <stdexcept>

namespace Korvane::Testing {

namespace {

constexpr const char* kKeyOptions = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";

// Single quotes keep the shell from splitting or expanding a path; the text itself must not
// contain one.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TlsMaterial::TlsMaterial() {
    caFile_ = MakeCa("ca", "Updater Test CA");
    MakeCa("rogue-ca", "Rogue Test CA");
    trusted_ = MakeServer("trusted", "ca", kLocalNames, 2);
    otherName_ = MakeServer("other-name", "ca", "DNS:other.example", 2);
    // -days -1 ends the validity a day before it starts: expired now.
    expired_ = MakeServer("expired", "ca", kLocalNames, -1);
    untrusted_ = MakeServer("untrusted", "rogue-ca", kLocalNames, 2);
}

void TlsMaterial::TrustTestCaByDefault() const {
    // OpenSSL consults both the file and the directory, so the directory is an empty one to keep
    // the system's CAs out. The variables hold for the whole process and outlast this object.
    const std::string emptyFolder = folder_.File("no-certificates");
    boost::filesystem::create_directories(emptyFolder);
    setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
    setenv("SSL_CERT_DIR", emptyFolder.c_str(), 1);
}

std::string TlsMaterial::MakeCa(const std::string& name, const std::string& commonName) {
    const std::string certificate = folder_.File(name + ".pem");
    Run("req -x509 " + std::string(kKeyOptions) + " -keyout " + Quoted(folder_.File(name + ".key")) + " -out " +
        Quoted(certificate) + " -subj " + Quoted("/CN=" + commonName) + " -days 2" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    return certificate;
}

TlsMaterial::Identity TlsMaterial::MakeServer(const std::string& name, const std::string& caName,
                                              const std::string& altNames, int days) {
    Identity identity{folder_.File(name + ".pem"), folder_.File(name + ".key")};
    const std::string request = folder_.File(name + ".csr");
    const std::string extensions = folder_.File(name + ".ext");
    // x509 -req takes the extensions from this file. Clients match the host against
    // subjectAltName, so the CN can be a mere label.
    WriteFile(extensions, "subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    Run("req " + std::string(kKeyOptions) + " -keyout " + Quoted(identity.privateKeyFile) + " -out " +
        Quoted(request) + " -subj " + Quoted("/CN=" + name));
    // The serial advances per server certificate, so two from one CA differ: trusted gets 1,
    // other-name 2.
    Run("x509 -req -in " + Quoted(request) + " -CA " + Quoted(folder_.File(caName + ".pem")) + " -CAkey " +
        Quoted(folder_.File(caName + ".key")) + " -set_serial " + std::to_string(serial_++) + " -days " +
        std::to_string(days) + " -extfile " + Quoted(extensions) + " -out " + Quoted(identity.certificateFile));
    return identity;
}

void TlsMaterial::Run(const std::string& arguments) {
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("openssl failed: " + command);
    }
}

}  // namespace Korvane::Testing
