// Every read from a server has a limit: bodies by their real framing up to a cap, the
// start of a refused answer's body, deadlines, and escaped log lines.
#include "BodyRecorder.h"
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

class WebClientLimitsTest : public ::testing::Test {
protected:
    // `url` as `request` says, with time-outs of 5 s.
    Fetched Fetch(const std::string& url) {
        request.url = url;
        return FetchAll(client, request);
    }

    LogRecorder log;
    TestHttpServer server;
    WebClient client;
    UpdateManager::Request request = Get("", std::chrono::seconds(5));
};

TEST_F(WebClientLimitsTest, ChunkedAndLengthLessBodiesAreReadToTheirEnd) {
    const std::string big(24 * 8192, 'x');
    for (const Reply::Framing framing : {Reply::Framing::Chunked, Reply::Framing::CloseDelimited}) {
        server.Route("/big.bin", [big, framing](const ReceivedRequest&) { return WithFraming(big, framing); });
        const Fetched got = Fetch(server.Url("/big.bin"));
        EXPECT_EQ(got.answer.contentLength, -1);
        EXPECT_EQ(got.answer.state, RequestState::Complete);
        EXPECT_EQ(got.body, big);
    }
}

TEST_F(WebClientLimitsTest, BodyLimitHandsOutNothingPastIt) {
    const std::string body(20000, 'b');
    const struct {
        Reply::Framing framing;
        std::int64_t limit;
        RequestState state;
        std::size_t handedOut;
    } cases[] = {
        {Reply::Framing::ContentLength, 19999, RequestState::Failed, 0},
        {Reply::Framing::Chunked, 19999, RequestState::Failed, 19999},
        {Reply::Framing::CloseDelimited, 10000, RequestState::Failed, 10000},
        {Reply::Framing::Chunked, 20000, RequestState::Complete, 20000},
    };
    for (const auto& c : cases) {
        server.Route("/body", [body, c](const ReceivedRequest&) { return WithFraming(body, c.framing); });
        request.limits.bodyBytes = c.limit;
        const Fetched got = Fetch(server.Url("/body"));
        EXPECT_EQ(got.answer.state, c.state) << c.limit;
        EXPECT_EQ(got.body.size(), c.handedOut) << c.limit;
        EXPECT_EQ(got.answer.bodyOverLimit, c.state == RequestState::Failed);
        // A sink's own limit counts like the request's.
        request.limits.bodyBytes = -1;
        BodyRecorder limited;
        limited.use.limit = c.limit;
        request.url = server.Url("/body");
        EXPECT_EQ(client.Fetch(request, limited).state, c.state) << c.limit;
        EXPECT_EQ(limited.body.size(), c.handedOut) << c.limit;
    }
}

// Only the first 4 KiB of a refused answer is read; the rest costs the connection.
// What a server says lands in the log with its control characters escaped.
TEST_F(WebClientLimitsTest, RefusedAnswerBodyIsCutAt4KiBAndEscaped) {
    const std::string start = "\x1b[2J\x1b]0;owned\x07 line\r\nforged | error | \\ \xc2\x9b" "31m";
    const std::string body = start + std::string(1 << 20, 'z');
    server.Route("/refused", [body](const ReceivedRequest&) { return Respond(500, body); });
    server.RouteContent("/next", "next");

    EXPECT_EQ(Fetch(server.Url("/refused")).answer.state, RequestState::Failed);
    const auto errors = log.Lines("web", "error");
    ASSERT_EQ(errors.size(), 1u);
    const std::string escaped = "\\x1b[2J\\x1b]0;owned\\x07 line\\r\\nforged | error | \\\\ \\xc2\\x9b31m";
    const std::string expected =
        "Request /refused (direct) failed,\n  response:\n" + escaped + std::string(4096 - start.size(), 'z');
    EXPECT_NE(errors[0].find(expected + "\n"), std::string::npos) << errors[0].substr(0, 200);

    Fetch(server.Url("/next"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].client, requests[1].client);
}

// A server dripping bytes just fast enough for every receive time-out runs into the
// deadline; a head that never comes too.
TEST_F(WebClientLimitsTest, SlowDripHitsTheDeadline) {
    request.deadline = std::chrono::seconds(1);
    server.Route("/drip.json", [](const ReceivedRequest&) {
        Reply reply = Respond(200, "{\"a\": \"" + std::string(1000, 'd') + "\"}");
        reply.bytesPerSecond = 50;
        return reply;
    });
    server.Route("/late.json", [](const ReceivedRequest&) {
        Reply reply = Respond(200, "{}");
        reply.headDelay = std::chrono::seconds(30);
        return reply;
    });
    EXPECT_EQ(Fetch(server.Url("/drip.json")).answer.state, RequestState::Interrupted);
    EXPECT_TRUE(log.Contains("| error  | Response to /drip.json abandoned after "));
    EXPECT_TRUE(log.Contains(" bytes: deadline passed"));

    EXPECT_EQ(Fetch(server.Url("/late.json")).answer.state, RequestState::ConnectionFailed);
}

// A transfer that brings less than its least bytes within a window is Interrupted;
// one just above it goes on.
TEST_F(WebClientLimitsTest, TransferBelowTheLeastSpeedIsInterrupted) {
    request.limits.lowSpeedBytes = 1024;
    request.limits.lowSpeedWindow = std::chrono::seconds(1);
    const struct {
        const char* path;
        std::size_t bytesPerSecond;
        std::size_t size;
        RequestState state;
    } cases[] = {{"/slow.bin", 400, 4000, RequestState::Interrupted}, {"/steady.bin", 4000, 8000, RequestState::Complete}};
    for (const auto& c : cases) {
        server.Route(c.path, [c](const ReceivedRequest&) {
            Reply reply = Respond(200, std::string(c.size, 's'));
            reply.bytesPerSecond = c.bytesPerSecond;
            return reply;
        });
        EXPECT_EQ(Fetch(server.Url(c.path)).answer.state, c.state) << c.path;
    }
    EXPECT_TRUE(log.Contains("| error  | Response to /slow.bin abandoned after "));
    EXPECT_TRUE(log.Contains(" bytes: too slow"));
}

}  // namespace
}  // namespace Korvane::Testing
