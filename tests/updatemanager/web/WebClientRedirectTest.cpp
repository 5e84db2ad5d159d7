#include "BodyRecorder.h"
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <utility>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

class WebClientRedirectTest : public ::testing::Test {
protected:
    // Fetches `url` as `request` says (with `headers`), into `got`.
    void Send(const std::string& url, UpdateManager::Request::Headers headers = {}) {
        request.url = url;
        request.headers = std::move(headers);
        got = FetchAll(client, request);
    }

    // Routes /hop<i> to redirect to /hop<i+1> for i below `hops`, the last one to the
    // installer; returns the URL of the first.
    std::string Chain(int hops, int status = 302) {
        for (int i = 0; i < hops; ++i) {
            const std::string next = i + 1 < hops ? "/hop" + std::to_string(i + 1) : "/files/setup.exe";
            server.Route("/hop" + std::to_string(i), [=](const ReceivedRequest&) { return RedirectTo(status, next); });
        }
        return server.Url("/hop0");
    }

    const std::string& Read() const { return got.body; }

    const std::string installer = std::string(50000, 'i');
    LogRecorder log;
    TestHttpServer server;
    WebClient client;
    UpdateManager::Request request = Get("");
    Fetched got;
};

TEST_F(WebClientRedirectTest, EveryRedirectStatusIsFollowed) {
    server.RouteContent("/files/setup.exe", installer);
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        Send(Chain(1, status));
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(Read(), installer);
        EXPECT_EQ(got.answer.state, RequestState::Complete);
        EXPECT_EQ(got.answer.fileExtension, ".exe");
    }
}

TEST_F(WebClientRedirectTest, ChainKeepsRangeAndHeaders) {
    server.RouteContent("/files/setup.exe", installer);
    request.rangeStart = 1000;
    Send(Chain(5), {{"Affinity", "blue"}});
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(got.answer.contentLength, 49000);
    EXPECT_EQ(Read(), installer.substr(1000));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.Header("Range"), "bytes=1000-") << request.target;
        EXPECT_EQ(request.Header("Affinity"), "blue") << request.target;
    }
    EXPECT_EQ(requests.back().target, "/files/setup.exe");
    EXPECT_EQ(log.Count("| info   | Redirected to "), 5u);
}

TEST_F(WebClientRedirectTest, SixthRedirectFails) {
    server.RouteContent("/files/setup.exe", installer);
    Send(Chain(6));
    EXPECT_FALSE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::Failed);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(server.Requests().size(), 6u);
    EXPECT_TRUE(log.Contains("| error  | Redirect refused (too many redirects): /hop5 -> "));
}

TEST_F(WebClientRedirectTest, RelativeLocations) {
    server.RouteContent("/files/setup.exe", installer);
    server.Route("/start/here", [](const ReceivedRequest&) { return RedirectTo(302, "../files/x"); });
    server.Route("/files/x", [](const ReceivedRequest&) { return RedirectTo(307, "setup.exe?from=x"); });
    Send(server.Url("/start/here"));
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(Read(), installer);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/files/x");
    EXPECT_EQ(requests[2].target, "/files/setup.exe?from=x");
}

TEST_F(WebClientRedirectTest, RedirectWithoutLocationIsAFailedRequest) {
    server.Route("/nowhere", [](const ReceivedRequest&) { return Respond(302, "moved, but where?"); });
    Send(server.Url("/nowhere"));
    EXPECT_FALSE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::Failed);
    EXPECT_TRUE(log.Contains("Request /nowhere (direct) failed,\n  response:\nmoved, but where?"));
}

TEST_F(WebClientRedirectTest, CredentialsStayWithTheirHost) {
    TestHttpServer mirror;
    mirror.RouteContent("/files/setup.exe", installer);
    server.Route("/login", [](const ReceivedRequest&) { return RedirectTo(302, "/files/redirect"); });
    server.Route("/files/redirect", [location = mirror.Url("/files/setup.exe")](const ReceivedRequest&) {
        return RedirectTo(302, location);
    });
    Send("http://bob:pa55@127.0.0.1:" + std::to_string(server.Port()) + "/login");
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(Read(), installer);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(HasBasicAuthorization(requests[0], "bob", "pa55"));
    EXPECT_TRUE(HasBasicAuthorization(requests[1], "bob", "pa55"));
    ASSERT_EQ(mirror.Requests().size(), 1u);
    EXPECT_FALSE(mirror.Requests()[0].HasHeader("Authorization"));
    EXPECT_EQ(log.Count("pa55"), 0u);
}

// A signed location's query values stay out of every line: the redirect, the request
// target and the response head.
TEST_F(WebClientRedirectTest, QueryValuesOfALocationNeverReachTheLog) {
    server.RouteContent("/files/setup.exe", installer);
    server.Route("/go", [location = server.Url("/files/setup.exe?token=s3cret&name=x")](const ReceivedRequest&) {
        return RedirectTo(302, location);
    });
    Send(server.Url("/go?session=pr1vate"));
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(server.Requests().back().target, "/files/setup.exe?token=s3cret&name=x");
    EXPECT_TRUE(log.Contains("| info   | Redirected to " + server.Url("/files/setup.exe?token=***&name=***") + " (direct)\n"));
    EXPECT_TRUE(log.Contains("| info   | Request URI: /go?session=*** (direct)\n"));
    EXPECT_TRUE(log.Contains("Location: " + server.Url("/files/setup.exe?token=***&name=***")));
    EXPECT_EQ(log.Count("s3cret"), 0u);
    EXPECT_EQ(log.Count("pr1vate"), 0u);
}

TEST_F(WebClientRedirectTest, UnusableLocationsAreRefused) {
    const struct {
        std::string location;
        std::string logged;
    } cases[] = {
        {"ftp://127.0.0.1/setup.exe", "Redirect refused (unsupported scheme): /go -> ftp://127.0.0.1/setup.exe"},
        {"http://u:secret@127.0.0.1:99999/x?key=secret",
         "Redirect refused (unreadable location): /go -> http://u:***@127.0.0.1:99999/x?key=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server.Route("/go", [location = c.location](const ReceivedRequest&) { return RedirectTo(301, location); });
        log.Clear();
        Send(server.Url("/go"));
        EXPECT_FALSE(got.answer.ok);
        EXPECT_EQ(got.answer.state, RequestState::Failed);
        EXPECT_TRUE(log.Contains("| error  | " + c.logged));
        EXPECT_EQ(log.Count("secret"), 0u);
    }
}

}  // namespace
}  // namespace Korvane::Testing
