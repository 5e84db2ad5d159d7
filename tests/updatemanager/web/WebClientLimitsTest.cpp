// Every read from a server has a limit: bodies by their real framing up to a cap, the
// start of a refused answer's body, JSON nesting, deadlines, and escaped log lines.
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

Reply WithFraming(const std::string& body, Reply::Framing framing) {
    Reply reply;
    reply.body = body;
    reply.framing = framing;
    return reply;
}

class WebClientLimitsTest : public ::testing::Test {
protected:
    WebClientLimitsTest() { client.SetTimeouts(Poco::Timespan(5, 0), Poco::Timespan(5, 0)); }

    LogRecorder log;
    TestHttpServer server;
    WebClient client;
};

TEST_F(WebClientLimitsTest, ChunkedAndLengthLessBodiesAreReadToTheirEnd) {
    const std::string json = R"({"resources": [{"product_sku": "app", "version": "2.0"}]})";
    const std::string big(24 * 8192, 'x');
    for (const Reply::Framing framing : {Reply::Framing::Chunked, Reply::Framing::CloseDelimited}) {
        server.Route("/data.json", [json, framing](const ReceivedRequest&) { return WithFraming(json, framing); });
        server.Route("/big.bin", [big, framing](const ReceivedRequest&) { return WithFraming(big, framing); });

        boost::property_tree::ptree tree;
        ASSERT_TRUE(client.GetJson(server.Url("/data.json"), tree, {}));
        EXPECT_EQ(tree.get_child("resources").front().second.get<std::string>("version"), "2.0");

        client.Request(server.Url("/big.bin"), {});
        EXPECT_EQ(client.contentLength(), -1);
        std::ostringstream out;
        while (client.HasMoreData()) {
            client.ReadChunk(out);
        }
        EXPECT_EQ(client.state(), RequestState::Complete);
        EXPECT_EQ(out.str(), big);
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
        client.SetBodyLimit(c.limit);
        client.Request(server.Url("/body"), {});
        std::ostringstream out;
        while (client.HasMoreData()) {
            client.ReadChunk(out);
        }
        EXPECT_EQ(client.state(), c.state) << c.limit;
        EXPECT_EQ(out.str().size(), c.handedOut) << c.limit;
        EXPECT_EQ(client.bodyOverLimit(), c.state == RequestState::Failed);
    }
}

TEST_F(WebClientLimitsTest, ResourcesDocumentAbove4MiBIsRefused) {
    const std::string padding(4 << 20, ' ');
    server.Route("/exact.json", [padding](const ReceivedRequest&) {
        return WithFraming("{}" + padding.substr(2), Reply::Framing::Chunked);
    });
    server.Route("/over.json", [padding](const ReceivedRequest&) {
        return WithFraming("{}" + padding.substr(1), Reply::Framing::Chunked);
    });
    boost::property_tree::ptree tree;
    EXPECT_TRUE(client.GetJson(server.Url("/exact.json"), tree, {}));
    EXPECT_FALSE(client.GetJson(server.Url("/over.json"), tree, {}));
    EXPECT_TRUE(log.Contains("| error  | Response to /over.json is larger than 4194304 bytes"));
}

TEST_F(WebClientLimitsTest, DeepJsonIsRefusedBeforeTheReaderRuns) {
    const std::string deep(400000, '[');
    // An object and 63 arrays make 64 levels; brackets inside strings do not count.
    const std::string deepest = "{\"s\": \"[[[[\", \"a\": " + std::string(63, '[') + std::string(63, ']') + "}";
    const std::string tooDeep = "{\"a\": " + std::string(64, '[') + std::string(64, ']') + "}";
    server.Route("/deep.json", [deep](const ReceivedRequest&) { return Respond(200, deep); });
    server.Route("/deepest.json", [deepest](const ReceivedRequest&) { return Respond(200, deepest); });
    server.Route("/too-deep.json", [tooDeep](const ReceivedRequest&) { return Respond(200, tooDeep); });
    boost::property_tree::ptree tree;
    EXPECT_TRUE(client.GetJson(server.Url("/deepest.json"), tree, {}));
    for (const char* path : {"/deep.json", "/too-deep.json"}) {
        log.Clear();
        EXPECT_FALSE(client.GetJson(server.Url(path), tree, {})) << path;
        EXPECT_TRUE(log.Contains("| error  | Invalid json format Response: nesting deeper than 64 levels")) << path;
    }
}

// Only the first 4 KiB of a refused answer is read; the rest costs the connection.
// What a server says lands in the log with its control characters escaped.
TEST_F(WebClientLimitsTest, RefusedAnswerBodyIsCutAt4KiBAndEscaped) {
    const std::string start = "\x1b[2J\x1b]0;owned\x07 line\r\nforged | error | \\ \xc2\x9b" "31m";
    const std::string body = start + std::string(1 << 20, 'z');
    server.Route("/refused", [body](const ReceivedRequest&) { return Respond(500, body); });
    server.RouteContent("/next", "next");

    client.Request(server.Url("/refused"), {});
    EXPECT_EQ(client.state(), RequestState::Failed);
    const auto errors = log.Lines("web", "error");
    ASSERT_EQ(errors.size(), 1u);
    const std::string escaped = "\\x1b[2J\\x1b]0;owned\\x07 line\\r\\nforged | error | \\\\ \\xc2\\x9b31m";
    const std::string expected =
        "Request /refused (direct) failed,\n  response:\n" + escaped + std::string(4096 - start.size(), 'z');
    EXPECT_NE(errors[0].find(expected + "\n"), std::string::npos) << errors[0].substr(0, 200);

    client.Request(server.Url("/next"), {});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].client, requests[1].client);
}

// A server dripping bytes just fast enough for every receive time-out runs into the
// deadline; a head that never comes too.
TEST_F(WebClientLimitsTest, SlowDripHitsTheDeadline) {
    client.SetDeadline(Poco::Timespan(1, 0));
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
    boost::property_tree::ptree tree;
    EXPECT_FALSE(client.GetJson(server.Url("/drip.json"), tree, {}));
    EXPECT_EQ(client.state(), RequestState::Interrupted);
    EXPECT_TRUE(log.Contains("| error  | Response to /drip.json abandoned after "));
    EXPECT_TRUE(log.Contains(" bytes: deadline passed"));

    EXPECT_FALSE(client.GetJson(server.Url("/late.json"), tree, {}));
    EXPECT_EQ(client.state(), RequestState::ConnectionFailed);
}

// A transfer that brings less than its least bytes within a window is Interrupted;
// one just above it goes on.
TEST_F(WebClientLimitsTest, TransferBelowTheLeastSpeedIsInterrupted) {
    client.SetLowSpeedLimit(1024, Poco::Timespan(1, 0));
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
        client.Request(server.Url(c.path), {});
        std::ostringstream out;
        while (client.HasMoreData()) {
            client.ReadChunk(out);
        }
        EXPECT_EQ(client.state(), c.state) << c.path;
    }
    EXPECT_TRUE(log.Contains("| error  | Response to /slow.bin abandoned after "));
    EXPECT_TRUE(log.Contains(" bytes: too slow"));
}

}  // namespace
}  // namespace Korvane::Testing
