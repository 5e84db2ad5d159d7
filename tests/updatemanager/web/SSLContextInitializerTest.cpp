/*
 * Checks the built-in certificate list against the bundle, and the one-time set-up that turns this
 * list into the process's TLS client context. An SSLContextInitializer does the set-up when
 * constructed, and the tests then look at Poco's SSLManager, the OpenSSL store behind it and the
 * log. That manager, the certificate list and the resources folder are shared by the whole
 * process. The fixture therefore forgets the set-up before each of its tests and resets the list
 * and the folder afterwards.
 */
#include "LogRecorder.h"
#include "Resources.h"
#include "Environment.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "TlsSetUp.h"
#include "web/MyEmptyPassphraseHandler.h"
#include "web/TrustedCertificates.h"
#include "BodyRecorder.h"
#include "web/WebClient.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

namespace Korvane::Testing {
namespace {

using Poco::Korvane::SSLContextInitializer;

// Counts direct entries without descending, a subfolder as one. A path that is no folder counts as
// 0, where directory_iterator would throw.
std::size_t FilesIn(const boost::filesystem::path& folder) {
    std::size_t count = 0;
    if (boost::filesystem::is_directory(folder)) {
        for (auto it = boost::filesystem::directory_iterator(folder); it != boost::filesystem::directory_iterator(); ++it) {
            ++count;
        }
    }
    return count;
}

TEST(TrustedCertificatesTest, BuiltInListIsTheBundleInItsOrder) {
    std::string bundle = ReadFile(CA_BUNDLE);
    // Carriage returns are dropped so that a bundle with Windows line ends still compares equal to
    // the list.
    bundle.erase(std::remove(bundle.begin(), bundle.end(), '\r'), bundle.end());
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    std::vector<std::string> expected;
    for (std::size_t at = bundle.find(begin); at != std::string::npos; at = bundle.find(begin, at + 1)) {
        const std::size_t stop = bundle.find(end, at);
        // A begin marker without its end marker would leave npos in the length computed next.
        ASSERT_NE(stop, std::string::npos);
        // The end marker is included, the line break after it is not: with at 10, stop 100 and a
        // marker of 25 characters, 115 characters are taken.
        expected.push_back(bundle.substr(at, stop + end.size() - at));
    }
    ASSERT_FALSE(expected.empty());

    // The old entry must vanish, which shows that the list is replaced and not appended to.
    std::vector<std::string> list{"left over"};
    UpdateManager::FillTrustedCertificates(list);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(UpdateManager::BuiltInCertificateCount(), expected.size());
}

class SSLContextInitializerTest : public ::testing::Test {
protected:
    // Without this, a test would find the context of an earlier one and its own set-up would do
    // nothing.
    SSLContextInitializerTest() { ForgetTlsSetUp(); }
    ~SSLContextInitializerTest() override {
        Resources::Instance().SetResourcesFolder("");
        // Entries left here would be used by the next set-up, such as the unusable one that a test
        // below puts in.
        UpdateManager::TrustedCertificates().clear();
    }

    std::vector<std::string> InitLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines()) {
            if (line.find(" | init            | ") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    LogRecorder log;
};

TEST_F(SSLContextInitializerTest, SetUpHappensOncePerProcess) {
    SSLContextInitializer first;
    const auto lines = InitLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("| debug  | Setting up the TLS client context"), std::string::npos);
    EXPECT_NE(lines[1].find("| info   | TLS client context ready"), std::string::npos);

    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    EXPECT_NE(manager.privateKeyFactoryMgr().getFactory("MyEmptyPassphraseHandler"), nullptr);
    // This counted pointer keeps the context alive, so the comparison at the end cannot match a
    // new context at a reused address.
    Poco::Net::Context::Ptr context = manager.defaultClientContext();
    EXPECT_EQ(context->usage(), Poco::Net::Context::CLIENT_USE);
    EXPECT_EQ(context->verificationMode(), Poco::Net::Context::VERIFY_STRICT);
    EXPECT_TRUE(context->extendedCertificateVerificationEnabled());
    EXPECT_NE(dynamic_cast<Poco::Korvane::MyEmptyPassphraseHandler*>(manager.clientPassphraseHandler().get()), nullptr);

    log.Clear();
    {
        // Both are destroyed at the end of the block while first still lives; neither their
        // construction nor their destruction may replace the context.
        SSLContextInitializer second;
        SSLContextInitializer third;
    }
    EXPECT_TRUE(InitLines().empty());
    EXPECT_EQ(manager.defaultClientContext(), context);
}

TEST_F(SSLContextInitializerTest, ContextTrustsTheBuiltInList) {
    TempFolder empty;
    // OpenSSL takes its default certificate locations from these two variables. Pointing them at a
    // missing file and an empty folder, before the set-up runs, keeps the system's certificates
    // out of the count below.
    ScopedVariable noDefaultFile("SSL_CERT_FILE", empty.File("none.pem").c_str());
    ScopedVariable noDefaultFolder("SSL_CERT_DIR", empty.Path().string().c_str());
    SSLContextInitializer tls;
    SSL_CTX* handle = Poco::Net::SSLManager::instance().defaultClientContext()->sslContext();
    // The get0 call lends the store's own list, so it must not be freed here.
    const int stored = sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(handle)));
    EXPECT_EQ(static_cast<std::size_t>(stored), UpdateManager::BuiltInCertificateCount());
    EXPECT_EQ(UpdateManager::TrustedCertificates().size(), UpdateManager::BuiltInCertificateCount());
}

// The certificates go from memory into the context's store: no file appears in the
// temporary, resources or profile folder while the set-up runs, and it needs none of
// them, even when no file could be made there at all.
TEST_F(SSLContextInitializerTest, NoCertificateFileIsWritten) {
    TempFolder temp;
    TempFolder resources;
    TempFolder profile;
    // Non-blocking, so that read returns -1 when no event is waiting; otherwise the checks for "no
    // file" would hang.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const TempFolder* folder : {&temp, &resources, &profile}) {
        ASSERT_GE(inotify_add_watch(watch, folder->Path().string().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    }
    const std::string notAFolder = temp.File("file");
    WriteFile(notAFolder, "");
    char events[4096];
    // Creating "file" above raised an event itself. It is drained here, or the first case would
    // take it for a file made by the set-up.
    while (read(watch, events, sizeof(events)) > 0) {
    }
    // In the second case TMPDIR names a regular file, so nothing can be created beneath it.
    const struct {
        std::string name, tempFolder;
    } cases[] = {{"temporary folder usable", temp.Path().string()}, {"temporary folder unusable", notAFolder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable tmpdir("TMPDIR", c.tempFolder);
        ScopedVariable home("HOME", profile.Path().string());
        Resources::Instance().SetResourcesFolder(resources.Path().string() + "/");
        // Each round needs a full set-up with a freshly filled list; otherwise the second case
        // would pass without doing any work.
        ForgetTlsSetUp();
        UpdateManager::TrustedCertificates().clear();
        log.Clear();
        { SSLContextInitializer tls; }
        EXPECT_TRUE(log.Contains("| info   | TLS client context ready"));
        EXPECT_TRUE(log.Lines("init", "error").empty());
        EXPECT_LT(read(watch, events, sizeof(events)), 0) << "a file appeared";
    }
    close(watch);
}

TEST_F(SSLContextInitializerTest, UnusableCertificatesLeaveNoContext) {
    TempFolder temp;
    ScopedVariable tmpdir("TMPDIR", temp.Path().string().c_str());
    ScopedVariable home("HOME", temp.Path().string().c_str());
    // A list that already has entries is used as it stands, so this text reaches the set-up. The
    // error counts from 1, hence "certificate 1" for the first entry.
    UpdateManager::TrustedCertificates() = {"not a certificate"};
    { SSLContextInitializer tls; }
    const auto errors = log.Lines("init", "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Cannot create the TLS client context: built-in certificate 1 cannot be used"),
              std::string::npos)
        << errors[0];
    EXPECT_FALSE(log.Contains("TLS client context ready"));
    // TMPDIR and HOME both point to this folder, so one count covers the two.
    EXPECT_EQ(FilesIn(temp.Path()), 0u);

    // HTTPS then has only the SSL manager's own default context to go on.
    UpdateManager::WebClient client;
    log.Clear();
    // The port is an unused one, so the request is expected to end as ConnectionFailed and to be
    // logged, not to throw.
    const Fetched secure = FetchAll(client, Get("https://127.0.0.1:" + std::to_string(UnusedPort()) + "/x"));
    EXPECT_EQ(secure.answer.state, UpdateManager::RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("| error  | Error connecting to https://127.0.0.1:"));
    // The client stays usable.
    TestHttpServer server;
    server.RouteContent("/plain", "plain");
    EXPECT_TRUE(FetchAll(client, Get(server.Url("/plain"))).answer.ok);
}

}  // namespace
}  // namespace Korvane::Testing
