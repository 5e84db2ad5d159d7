#include "BodyRecorder.h"
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace Korvane::Testing {
namespace {

using UpdateManager::Request;
using UpdateManager::RequestState;
using UpdateManager::Response;
using UpdateManager::WebClient;

// A resource whose bytes all differ from their neighbours' (so a misplaced byte shows).
std::string Resource(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return content;
}

class WebClientTest : public ::testing::Test {
protected:
    // `url` fetched with time-outs of 2 s.
    Fetched Fetch(const std::string& url) { return FetchAll(client, Get(url)); }

    LogRecorder log;
    TestHttpServer server;
    WebClient client;
};

TEST_F(WebClientTest, WholeResourceInChunksOfAtMost8192Bytes) {
    const std::string content = Resource(100000);
    server.RouteContent("/files/setup.exe", content);

    const Fetched got = Fetch(server.Url("/files/setup.exe"));
    ASSERT_TRUE(got.answer.ok);
    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->state, RequestState::Pending);
    EXPECT_EQ(got.head->contentLength, 100000);
    EXPECT_EQ(got.head->fileExtension, ".exe");
    EXPECT_EQ(got.head->bodyBytes, 0);

    EXPECT_EQ(got.answer.state, RequestState::Complete);
    EXPECT_EQ(got.body, content);
    for (const std::size_t piece : got.pieces) {
        EXPECT_GT(piece, 0u);
        EXPECT_LE(piece, 8192u);
    }
    EXPECT_EQ(got.answer.bodyBytes, 100000);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/files/setup.exe");
    EXPECT_FALSE(requests[0].HasHeader("Range"));
    EXPECT_TRUE(log.Contains("| info   | Request URI: /files/setup.exe"));
}

TEST_F(WebClientTest, RangeStartAsksForTheRest) {
    const std::string content = Resource(100000);
    server.RouteContent("/files/setup.exe", content);

    Request request = Get(server.Url("/files/setup.exe"));
    request.rangeStart = 1000;
    const Fetched got = FetchAll(client, request);
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(got.answer.contentLength, 99000);
    EXPECT_EQ(got.answer.state, RequestState::Complete);
    EXPECT_EQ(content.substr(0, 1000) + got.body, content);
    EXPECT_EQ(got.answer.status, 206);
    EXPECT_EQ(server.Requests().at(0).Header("Range"), "bytes=1000-");
}

TEST_F(WebClientTest, RangeNotSatisfiable) {
    const struct {
        std::string contentRange;
        std::int64_t rangeStart;
        bool ok;
        std::int64_t contentLength;
        RequestState state;
        std::string logged;
    } cases[] = {
        // Already complete up to rangeStart: success with nothing left to read.
        {"bytes */5000", 5000, true, 0, RequestState::Complete, ""},
        {"bytes */0", 0, true, 0, RequestState::Complete, ""},
        // A negative length leaves the body unread, so the logged response is empty.
        {"bytes */4000", 5000, false, -1000, RequestState::Failed, "Request /r (direct) failed,\n  response:\n"},
        {"bytes */abc", 5000, false, 0, RequestState::Failed, "Bad response header: Content-Range: bytes */abc"},
        {"bytes */99999999999999999999", 5000, false, 0, RequestState::Failed,
         "Bad response header: Content-Range: bytes */99999999999999999999"},
        {"bytes", 5000, false, 13, RequestState::Failed, "Request /r (direct) failed,\n  response:\nno such range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentRange);
        server.Route("/r", [contentRange = c.contentRange](const ReceivedRequest&) {
            Reply reply;
            reply.status = 416;
            reply.headers.emplace_back("Content-Range", contentRange);
            reply.body = "no such range";
            return reply;
        });
        log.Clear();
        WebClient fresh;
        Request request = Get(server.Url("/r"));
        request.rangeStart = c.rangeStart;
        const Fetched got = FetchAll(fresh, request);
        EXPECT_EQ(got.answer.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(got.answer.contentLength, c.contentLength);
            EXPECT_EQ(got.body, "");
        } else if (c.logged.rfind("Bad", 0) != 0) {
            EXPECT_EQ(got.answer.contentLength, c.contentLength);
        }
        EXPECT_EQ(got.answer.state, c.state);
        if (!c.logged.empty()) {
            EXPECT_EQ(log.Lines("web", "error").size(), c.logged.rfind("Bad", 0) == 0 ? 2u : 1u);
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

TEST_F(WebClientTest, ServerErrorIsLoggedWithItsBody) {
    server.Route("/broken", [](const ReceivedRequest&) { return Respond(500, "Internal trouble"); });
    const Fetched got = Fetch(server.Url("/broken"));
    EXPECT_FALSE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::Failed);
    EXPECT_FALSE(got.head);
    EXPECT_EQ(got.body, "");
    const auto errors = log.Lines("web", "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Request /broken (direct) failed,\n  response:\nInternal trouble"), std::string::npos);
}

// The body breaks off before its announced end; the early close must not count as
// the end of the body.
TEST_F(WebClientTest, BodyCutShortIsInterrupted) {
    const std::string content = Resource(100000);
    server.Route("/cut.bin", [content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        reply.closeAfter = 50000;
        return reply;
    });
    const Fetched got = Fetch(server.Url("/cut.bin"));
    ASSERT_TRUE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::Interrupted);
    EXPECT_EQ(got.body, content.substr(0, 50000));
    EXPECT_EQ(got.answer.bodyBytes, 50000);
}

TEST_F(WebClientTest, StalledServerRunsIntoTheTimeOut) {
    const std::string content = Resource(30000);
    server.Route("/stall-body", [content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        reply.stallAfter = 10000;
        reply.stallFor = std::chrono::seconds(20);
        return reply;
    });
    server.Route("/stall-head", [content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        reply.headDelay = std::chrono::seconds(20);
        return reply;
    });

    const Fetched body = FetchAll(client, Get(server.Url("/stall-body"), std::chrono::seconds(1)));
    ASSERT_TRUE(body.answer.ok);
    EXPECT_EQ(body.answer.state, RequestState::Interrupted);
    EXPECT_EQ(body.body, content.substr(0, 10000));

    const Fetched head = FetchAll(client, Get(server.Url("/stall-head"), std::chrono::seconds(1)));
    EXPECT_FALSE(head.answer.ok);
    EXPECT_EQ(head.answer.status, 0);
    EXPECT_EQ(head.answer.state, RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("| error  | Error connecting to " + server.Url("/stall-head") + ": "));
}

TEST_F(WebClientTest, RefusedConnection) {
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.zip";
    const Fetched got = Fetch(url);
    EXPECT_FALSE(got.answer.ok);
    EXPECT_EQ(got.answer.state, RequestState::ConnectionFailed);
    EXPECT_FALSE(got.head);
    const auto errors = log.Lines("web", "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Error connecting to " + url + ": "), std::string::npos);
}

TEST_F(WebClientTest, SchemeDefaultsToHttpAndIsCaseInsensitive) {
    server.RouteContent("/a/b.zip", "zip");
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.Port());
    for (const std::string& url : {hostAndPort + "/a/b.zip", "HTTP://" + hostAndPort + "/a/b.zip"}) {
        SCOPED_TRACE(url);
        const Fetched got = Fetch(url);
        ASSERT_TRUE(got.answer.ok);
        EXPECT_EQ(got.answer.fileExtension, ".zip");
        EXPECT_EQ(got.body, "zip");
    }
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.target, "/a/b.zip");
    }
}

TEST_F(WebClientTest, FileExtensionFromPathAndContentDisposition) {
    const struct {
        std::string path;
        std::string disposition;
        std::string extension;
    } cases[] = {
        {"/a/b.zip", "", ".zip"},
        {"/a/archive.tar.gz", "", ".gz"},
        {"/a/b", "", ""},
        {"/", "", ""},
        {"/a/b.zip/", "", ".zip"},
        {"/a/..", "", ""},
        {"/download.php", "attachment; filename=\"setup.exe\"", ".exe"},
        // The value is split at spaces too, so a quoted name with a space loses its end.
        {"/download.php", "attachment; filename=\"Setup 2.1.exe\"", ".php"},
        {"/download.php", "attachment;filename=setup.msi", ".msi"},
        {"/download.php", "attachment; filename=\"setup\"", ".php"},
        {"/download.php", "inline", ".php"},
        {"/download.php", "attachment; name=\"x.zip\"", ".php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.disposition);
        server.Route(c.path, [disposition = c.disposition](const ReceivedRequest&) {
            Reply reply;
            reply.body = "x";
            if (!disposition.empty()) {
                reply.headers.emplace_back("content-disposition", disposition);
            }
            return reply;
        });
        EXPECT_EQ(Fetch(server.Url(c.path)).answer.fileExtension, c.extension);
    }
}

TEST_F(WebClientTest, TargetIsEncodedTwice) {
    server.RouteContent("/dir/a b;c.zip", "x");
    Fetch(server.Url("/dir/a%20b;c.zip?q=x,y&r=1"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/dir/a%2520b%3Bc.zip?q=x%2Cy&r=1");
    // The log shows the query's names only.
    EXPECT_TRUE(log.Contains("Request URI: /dir/a%2520b%3Bc.zip?q=***&r=*** (direct)\n"));
}

TEST_F(WebClientTest, HeadersAreSentInNameOrderAndRangeWins) {
    server.RouteContent("/f.bin", Resource(3000));
    Request sent = Get(server.Url("/f.bin"));
    sent.rangeStart = 1000;
    sent.headers = {{"X-Zeta", "z"}, {"Range", "bytes=5-"}, {"Affinity", "blue"}};
    ASSERT_TRUE(FetchAll(client, sent).answer.ok);
    const ReceivedRequest request = server.Requests().at(0);
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        if (name == "X-Zeta" || name == "Range" || name == "Affinity") {
            names.push_back(name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Affinity", "Range", "X-Zeta"}));
    EXPECT_EQ(request.Header("Range"), "bytes=1000-");
    EXPECT_EQ(request.Header("Affinity"), "blue");
}

TEST_F(WebClientTest, CredentialsFromTheUrlNeverReachTheLog) {
    server.Route("/secure.json", [](const ReceivedRequest& request) {
        Reply reply;
        if (HasBasicAuthorization(request, "alice", "s3cr:et")) {
            reply.body = R"({"granted": true})";
        } else {
            reply.status = 401;
            reply.body = "who are you";
        }
        return reply;
    });
    const std::string withCredentials = "http://alice:s3cr:et@127.0.0.1:" + std::to_string(server.Port());
    const Fetched granted = Fetch(withCredentials + "/secure.json");
    ASSERT_EQ(granted.answer.state, RequestState::Complete);
    EXPECT_EQ(granted.body, R"({"granted": true})");
    EXPECT_TRUE(log.Contains("| debug  | Authenticate with alice (direct)\n"));

    const std::string refused = "http://alice:s3cr:et@127.0.0.1:" + std::to_string(UnusedPort()) + "/secure.json";
    EXPECT_EQ(Fetch(refused).answer.state, RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("Error connecting to http://alice:***@127.0.0.1:"));
    EXPECT_EQ(log.Count("s3cr"), 0u);
}

TEST_F(WebClientTest, SessionIsReusedForTheSameServer) {
    server.RouteContent("/one", Resource(20000));
    server.RouteContent("/two", "second");
    TestHttpServer other;
    other.RouteContent("/three", "third");

    for (const std::string& url : {server.Url("/one"), server.Url("/two"), other.Url("/three"), server.Url("/two")}) {
        const Fetched got = Fetch(url);
        ASSERT_TRUE(got.answer.ok) << url;
        EXPECT_EQ(got.answer.state, RequestState::Complete);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].client, requests[1].client);  // one connection for both
    EXPECT_NE(requests[1].client, requests[2].client);  // the session was replaced in between
}

// A server or proxy may close a kept connection, idle or as the next request arrives,
// without saying so in its last answer: the request it left unanswered goes once more,
// on a new connection. A new connection closed without an answer fails the request.
TEST_F(WebClientTest, ARequestAKeptConnectionLeavesUnansweredGoesOnceMore) {
    Reply hangUp;
    hangUp.hangUp = true;
    server.Route("/unanswered", [=](const ReceivedRequest&) { return hangUp; });
    server.RouteContent("/first", "first");
    std::atomic<int> answers{0};
    server.Route("/second", [&](const ReceivedRequest&) {
        Reply reply;
        reply.hangUp = answers++ == 0;
        reply.body = "second";
        return reply;
    });
    const std::string again = "The kept connection was closed without an answer; sending again on a new one";

    const Fetched unanswered = Fetch(server.Url("/unanswered"));
    EXPECT_EQ(unanswered.answer.state, RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("Connection failed."));
    EXPECT_EQ(server.RequestsStartingWith("/unanswered").size(), 1u);

    EXPECT_EQ(Fetch(server.Url("/first")).body, "first");
    const Fetched second = Fetch(server.Url("/second"));
    ASSERT_TRUE(second.answer.ok);
    EXPECT_EQ(second.answer.state, RequestState::Complete);
    EXPECT_EQ(second.body, "second");
    EXPECT_EQ(log.Count(again), 1u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].client, requests[2].client) << "the kept connection";
    EXPECT_NE(requests[2].client, requests[3].client) << "a new one";
}

TEST_F(WebClientTest, AbandonedBodyDoesNotSpoilTheNextRequest) {
    const std::string content = Resource(200000);
    server.RouteContent("/big", content);
    server.RouteContent("/small", "small");

    // The sink takes one piece of the big body and no more.
    class OnePiece : public UpdateManager::BodySink {
    public:
        bool Write(const char*, std::size_t) override { return false; }
    } onePiece;
    const Response big = client.Fetch(Get(server.Url("/big")), onePiece);
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.state, RequestState::Stopped);
    EXPECT_GT(big.bodyBytes, 0);
    EXPECT_LT(big.bodyBytes, 200000);

    // And a sink that wants none of it.
    BodyRecorder refusing;
    refusing.use.take = false;
    EXPECT_EQ(client.Fetch(Get(server.Url("/big")), refusing).state, RequestState::Stopped);
    EXPECT_EQ(refusing.body, "");

    const Fetched small = Fetch(server.Url("/small"));
    ASSERT_TRUE(small.answer.ok);
    EXPECT_EQ(small.answer.state, RequestState::Complete);
    EXPECT_EQ(small.body, "small");
}

}  // namespace
}  // namespace Korvane::Testing
