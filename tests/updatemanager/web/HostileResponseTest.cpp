// Answers no well-behaved server sends, written byte by byte onto the connection:
// lengths that are negative, oversized or disagree, unknown codings, heads and chunk
// lines dripped one byte at a time or without end. Each must end the request by its
// rules, with nothing read into a buffer past its size, over HTTP and HTTPS.
#include "BodyRecorder.h"
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "TlsSetUp.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;
using Clock = std::chrono::steady_clock;

// A head with `fields`, followed by 128,000 body bytes: more than the client's buffer,
// so a read of an unbounded size would overflow it.
Reply RawAnswer(const std::string& fields) {
    Reply reply;
    reply.raw = "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + std::string(128000, 'x');
    return reply;
}

class HostileResponseTest : public ::testing::Test {
protected:
    // The request for `url` (as `request` says, with time-outs of 5 s) read to its end
    // into `answer`; the body read.
    std::string Fetch(const std::string& url) {
        request.url = url;
        const Fetched got = FetchAll(client, request);
        answer = got.answer;
        return got.body;
    }

    LogRecorder log;
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls = TlsSetUpTrustingTestCa();
    WebClient client;
    UpdateManager::Request request = Get("", std::chrono::seconds(5));
    UpdateManager::Response answer;
};

TEST_F(HostileResponseTest, OnlyOnePlainDecimalLengthFramesABody) {
    const struct {
        std::string fields;
        bool malformed;
    } cases[] = {
        {"Content-Length: -1\r\n", true},
        {"Content-Length: -5\r\n", true},
        {"Content-Length: 9223372036854775808\r\n", true},  // 2^63
        {"Content-Length: 99999999999999999999\r\n", true},
        {"Content-Length: 5, 6\r\n", true},
        {"Content-Length: +5\r\n", true},
        {"Content-Length: 0x5\r\n", true},
        {"Content-Length: \r\n", true},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", true},
        {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", true},
        {"Transfer-Encoding: gzip, chunked\r\n", true},
        {"Content-Length:  5\r\n", false},  // blanks around a field value are no part of it
        {"Content-Length: 5 \r\n", false},
        {"Content-Length: 5\r\ncontent-length: 5\r\n", false},
    };
    const TlsMaterial& material = SharedTlsMaterial();
    TestHttpServer plain;
    TestHttpServer secure(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    for (TestHttpServer* server : {&plain, &secure}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fields);
            server->Route("/answer", [c](const ReceivedRequest&) { return RawAnswer(c.fields); });
            log.Clear();
            const std::string body = Fetch(server->Url("/answer"));
            if (c.malformed) {
                EXPECT_FALSE(answer.ok);
                EXPECT_EQ(answer.state, RequestState::Failed);
                EXPECT_EQ(body, "");
                EXPECT_EQ(log.Count("Malformed response to /answer"), 1u);
            } else {
                EXPECT_TRUE(answer.ok);
                EXPECT_EQ(answer.state, RequestState::Complete);
                EXPECT_EQ(body, "xxxxx");
            }
        }
    }
}

TEST_F(HostileResponseTest, StatusLinesAreReadStrictly) {
    const struct {
        std::string statusLine;
        int status;  // 0: malformed
    } cases[] = {
        {"HTTP/1.1 899 Far Out", 0},
        {"HTTP/1.1 099 Low", 0},
        {"HTTR/1.1 200 OK", 0},
        {"HTTP/2 200 OK", 0},
        {"HTTP/1.1 20 OK", 0},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 200", 200},
        {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/1.1 520 Origin Error", 500},  // beyond what the library holds: a server error
    };
    TestHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        server.Route("/status", [c](const ReceivedRequest&) {
            Reply reply;
            // The server closes after each raw answer, and says so: a request must not
            // go out on a connection that is about to close.
            reply.raw = c.statusLine + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            return reply;
        });
        log.Clear();
        const std::string body = Fetch(server.Url("/status"));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.ok, c.status == 200);
        EXPECT_EQ(body, c.status == 200 ? "ok" : "");
        EXPECT_EQ(log.Count("Malformed response to /status: status line"), c.status == 0 ? 1u : 0u);
    }
}

TEST_F(HostileResponseTest, ADrippedHeadEndsByTheDeadlineAndByTheLeastSpeed) {
    TestHttpServer server;
    server.Route("/drip", [](const ReceivedRequest&) {
        Reply reply;
        reply.raw = "HTTP/1.1 200 OK\r\n" + std::string(2000, 'X') + ": y\r\n\r\n";
        reply.rawPiece = 1;
        reply.rawPause = std::chrono::milliseconds(100);
        return reply;
    });
    const struct {
        std::string rule;
        std::chrono::milliseconds deadline;
        std::chrono::milliseconds window;
    } cases[] = {
        {"deadline passed", std::chrono::seconds(1), std::chrono::seconds(0)},
        {"too slow", std::chrono::seconds(0), std::chrono::seconds(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        request.deadline = c.deadline;
        request.limits.lowSpeedBytes = 1024;
        request.limits.lowSpeedWindow = c.window;
        log.Clear();
        const Clock::time_point start = Clock::now();
        Fetch(server.Url("/drip"));
        // Each byte comes well within the 5 s receive time-out; only the request's own
        // rules can end it before the 200 s the head takes.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.state, RequestState::ConnectionFailed);
        EXPECT_TRUE(log.Contains("No response head from /drip: " + c.rule)) << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(HostileResponseTest, ChunkLinesAreTimedAndCappedLikeHeaderLines) {
    TestHttpServer server;
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    server.Route("/dripped-extension", [head](const ReceivedRequest&) {
        Reply reply;
        reply.raw = head + "5\r\nhello\r\n5;" + std::string(5000, 'e');
        reply.rawDripFrom = head.size() + 10;
        reply.rawPiece = 1;
        reply.rawPause = std::chrono::milliseconds(100);
        return reply;
    });
    server.Route("/long-extension", [head](const ReceivedRequest&) {
        Reply reply;
        reply.raw = head + "5;" + std::string(9000, 'e') + "\r\nhello\r\n0\r\n\r\n";
        return reply;
    });
    server.Route("/long-trailer", [head](const ReceivedRequest&) {
        Reply reply;
        std::string trailer;
        for (int i = 0; i < 200; ++i) {
            trailer += "T" + std::to_string(i) + ": v\r\n";
        }
        reply.raw = head + "5\r\nhello\r\n0\r\n" + trailer + "\r\n";
        return reply;
    });
    server.Route("/bad-size", [head](const ReceivedRequest&) {
        Reply reply;
        reply.raw = head + "-5\r\nhello\r\n0\r\n\r\n";
        return reply;
    });
    server.Route("/well-formed", [head](const ReceivedRequest&) {
        Reply reply;
        reply.raw = head + "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: t\r\n\r\n";
        return reply;
    });

    request.deadline = std::chrono::seconds(1);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Fetch(server.Url("/dripped-extension")), "hello");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(answer.state, RequestState::Interrupted);
    EXPECT_TRUE(log.Contains("abandoned after 5 bytes: deadline passed"));

    request.deadline = std::chrono::seconds(0);
    for (const char* path : {"/long-extension", "/long-trailer", "/bad-size"}) {
        SCOPED_TRACE(path);
        Fetch(server.Url(path));
        EXPECT_NE(answer.state, RequestState::Complete);
    }
    EXPECT_EQ(Fetch(server.Url("/well-formed")), "hello world");
    EXPECT_EQ(answer.state, RequestState::Complete);
}

TEST_F(HostileResponseTest, InterimAnswersAreSkippedAndEveryRequestNamesTheUpdater) {
    TestHttpServer server;
    server.Route("/continue", [](const ReceivedRequest&) {
        Reply reply;
        reply.raw = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return reply;
    });
    EXPECT_EQ(Fetch(server.Url("/continue")), "ok");
    EXPECT_EQ(answer.state, RequestState::Complete);
    const std::string agent = server.Requests().at(0).Header("User-Agent");
    EXPECT_EQ(agent.rfind(std::string("updater/") + UPDATER_VERSION + " (", 0), 0u) << agent;
    EXPECT_EQ(agent.back(), ')');
}

}  // namespace
}  // namespace Korvane::Testing
