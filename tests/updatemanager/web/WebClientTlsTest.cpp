/*
 * Runs a WebClient against local test servers to check which certificates it accepts, how a
 * refused one is logged, which redirects it follows and how a shortened body is reported. A test
 * starts a TestHttpServer, usually with an identity from the shared TLS material, calls Send, and
 * then reads the answer, the body and the log lines held by the fixture. One client and one
 * request object serve a whole test, so an open connection can carry over from one Send to the
 * next.
 */
#include "BodyRecorder.h"
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "TlsSetUp.h"
#include "web/WebClient.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

class WebClientTlsTest : public ::testing::Test {
protected:
    // Fetches `url` as `request` says (with `headers`), into `got`.
    void Send(const std::string& url, UpdateManager::Request::Headers headers = {}) {
        // The request object is reused, so both fields are set on each call: without the headers
        // argument, those of an earlier Send are cleared. The result is overwritten too, and must
        // be checked before the next Send.
        request.url = url;
        request.headers = std::move(headers);
        got = FetchAll(client, request);
    }

    const std::string& Read() const { return got.body; }

    const TlsMaterial& material = SharedTlsMaterial();
    // Longer than the 30000 bytes after which BodyCutShortIsInterrupted closes the connection, so
    // that the cut falls inside the body.
    const std::string installer = std::string(70000, 's');
    LogRecorder log;
    // Declared before the client: members are built in order and destroyed in reverse, so the TLS
    // set-up exists before the client does and outlasts it.
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls = TlsSetUpTrustingTestCa();
    WebClient client;
    UpdateManager::Request request = Get("");
    Fetched got;
};

TEST_F(WebClientTlsTest, TrustedServer) {
    TestHttpServer server(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    server.RouteContent("/files/setup.exe", installer);
    const std::string url = server.Url("/files/setup.exe");
    for (const std::string& spelling : {url, "HTTPS" + url.substr(5)}) {
        SCOPED_TRACE(spelling);
        Send(spelling);
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(Read(), installer);
        EXPECT_EQ(got.answer.state, RequestState::Complete);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].client, requests[1].client);  // one TLS connection for both
    EXPECT_FALSE(log.Contains("Certificate rejected"));
}

TEST_F(WebClientTlsTest, InvalidCertificatesAreRejected) {
    const struct {
        const TlsMaterial::Identity& identity;
        std::string error;
    } cases[] = {
        {material.Untrusted(), "unable to get local issuer certificate"},
        {material.Expired(), "certificate has expired"},
        // A loopback address is no reason to skip the name check.
        {material.OtherName(), "hostname mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TestHttpServer server(c.identity.certificateFile, c.identity.privateKeyFile);
        server.RouteContent("/files/setup.exe", installer);
        // Without this, the first error line read below could be the rejection of the previous
        // case.
        log.Clear();
        Send(server.Url("/files/setup.exe"));
        EXPECT_FALSE(got.answer.ok);
        EXPECT_EQ(got.answer.state, RequestState::ConnectionFailed);
        EXPECT_EQ(got.body, "");
        EXPECT_TRUE(log.Contains("| error  | Error connecting to " + server.Url("/files/setup.exe") + ": "));
        const auto rejections = log.Lines("web", "error");
        // One failed connection logs at least two errors, and the rejection has to come first,
        // since the checks below read the first line.
        ASSERT_GE(rejections.size(), 2u);
        const std::string& rejection = rejections[0];
        EXPECT_NE(rejection.find("Certificate rejected: " + c.error + "; error number: "), std::string::npos) << rejection;
        for (const char* label : {"; depth: ", "; issuer: ", "; subject: ", "; common name: ", "; valid from: ",
                                  "; valid until: ", "; now: "}) {
            EXPECT_NE(rejection.find(label), std::string::npos) << label;
        }
        // The certificate is refused during the handshake, before the client sends a request, so
        // the server has none to record.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST_F(WebClientTlsTest, RejectionLineNamesTheCertificate) {
    TestHttpServer server(material.OtherName().certificateFile, material.OtherName().privateKeyFile);
    Send(server.Url("/x"));
    const auto errors = log.Lines("web", "error");
    ASSERT_FALSE(errors.empty());
    const std::string& line = errors[0];
    // Depth 0 is the server's own certificate, not the CA above it. Issuer and subject are matched
    // by their CN alone, which leaves the rest of both names free.
    for (const char* part : {"Certificate rejected: hostname mismatch; error number: 62; depth: 0; issuer: ",
                             "CN=Updater Test CA", "; subject: ", "CN=other-name", "; common name: other-name; "}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    // Dates as "%w, %d %b %Y %H:%M:%S %Z", e.g. "Tue, 15 Dec 2026 03:05:01 GMT".
    const std::string labels[] = {"; valid from: ", "; valid until: ", "; now: "};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t start = line.find(labels[i]);
        ASSERT_NE(start, std::string::npos) << labels[i];
        const std::size_t from = start + labels[i].size();
        // The first two dates end at the next "; ". The last has no field after it and runs to the
        // newline or, if there is none, to the end of the string, because substr limits an
        // overlong count.
        const std::size_t to = i < 2 ? line.find("; ", from) : line.find('\n', from);
        const std::string date = line.substr(from, to - from);
        Poco::DateTime parsed;
        int zone = 0;
        EXPECT_TRUE(Poco::DateTimeParser::tryParse("%w, %d %b %Y %H:%M:%S %Z", date, parsed, zone)) << date;
        // The length holds the day and the time to two digits per field: 5 characters for "Tue, ",
        // 12 for "15 Dec 2026 ", 8 for the time and 4 for " GMT" make 29.
        EXPECT_EQ(date.size(), 29u) << date;
        EXPECT_EQ(date.substr(date.size() - 4), " GMT") << date;
    }
}

TEST_F(WebClientTlsTest, RedirectsMayUpgradeButNeverDowngrade) {
    TestHttpServer secure(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    TestHttpServer plain;
    secure.RouteContent("/files/setup.exe", installer);
    plain.RouteContent("/files/setup.exe", installer);
    // Both servers are already running here, so each route can name the other's address. The
    // lambda keeps its own copy of the target.
    plain.Route("/up", [to = secure.Url("/files/setup.exe")](const ReceivedRequest&) { return RedirectTo(302, to); });
    secure.Route("/down", [to = plain.Url("/files/setup.exe")](const ReceivedRequest&) { return RedirectTo(302, to); });

    Send(plain.Url("/up"));
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(Read(), installer);

    Send(secure.Url("/down"));
    EXPECT_FALSE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::Failed);
    EXPECT_TRUE(log.Contains("| error  | Redirect refused (https to http): /down -> " + plain.Url("/files/setup.exe")));
    // The count covers both fetches, so following the downgrade would have made it 2.
    EXPECT_EQ(plain.Requests().size(), 1u);  // only /up
}

TEST_F(WebClientTlsTest, BodyCutShortIsInterrupted) {
    TestHttpServer server(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    server.Route("/cut.bin", [content = installer](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        reply.closeAfter = 30000;
        return reply;
    });
    Send(server.Url("/cut.bin"));
    // The answer is still ok although 40000 of the 70000 bytes never arrive; it is the state that
    // tells this from a complete download.
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(Read(), installer.substr(0, 30000));
    EXPECT_EQ(got.answer.state, RequestState::Interrupted);
}

}  // namespace
}  // namespace Korvane::Testing
