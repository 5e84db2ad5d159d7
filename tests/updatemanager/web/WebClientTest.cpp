#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using UpdateManager::WebClient;

// A resource whose bytes all differ from their neighbours' (so a misplaced byte shows).
std::string Resource(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return content;
}

// Reads the rest of the body into `out`; returns the size of every chunk.
std::vector<std::int64_t> ReadAll(WebClient& client, std::ostream& out) {
    std::vector<std::int64_t> chunks;
    while (client.HasMoreData()) {
        chunks.push_back(client.ReadChunk(out));
    }
    return chunks;
}

class WebClientTest : public ::testing::Test {
protected:
    WebClientTest() { client.SetTimeouts(Poco::Timespan(2, 0), Poco::Timespan(2, 0)); }

    LogRecorder log;
    TestHttpServer server;
    WebClient client;
};

TEST_F(WebClientTest, NewClientHasNothingToRead) {
    std::ostringstream out;
    EXPECT_FALSE(client.ok());
    EXPECT_EQ(client.state(), RequestState::Pending);
    EXPECT_FALSE(client.HasMoreData());
    EXPECT_EQ(client.ReadChunk(out), 0);
    EXPECT_EQ(client.fileExtension(), "");
}

TEST_F(WebClientTest, WholeResourceInChunksOfAtMost8192Bytes) {
    const std::string content = Resource(100000);
    server.RouteContent("/files/setup.exe", content);

    client.Request(server.Url("/files/setup.exe"), {});
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.state(), RequestState::Pending);
    EXPECT_EQ(client.contentLength(), 100000);
    EXPECT_EQ(client.fileExtension(), ".exe");
    EXPECT_EQ(client.progress(), 0.0);

    std::ostringstream out;
    const auto chunks = ReadAll(client, out);
    EXPECT_EQ(client.state(), RequestState::Complete);
    EXPECT_EQ(out.str(), content);
    for (const std::int64_t chunk : chunks) {
        EXPECT_GT(chunk, 0);
        EXPECT_LE(chunk, 8192);
    }
    EXPECT_EQ(client.outputPosition(), 100000);
    EXPECT_DOUBLE_EQ(client.progress(), 1.0);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/files/setup.exe");
    EXPECT_FALSE(requests[0].HasHeader("Range"));
    EXPECT_TRUE(log.Contains("| info   | Request URI: /files/setup.exe"));
}

TEST_F(WebClientTest, RangeStartAsksForTheRestAndProgressCountsTheWholeFile) {
    const std::string content = Resource(100000);
    server.RouteContent("/files/setup.exe", content);

    // The owner's file already holds the first 1000 bytes, and is positioned after them.
    std::stringstream file;
    file << content.substr(0, 1000);
    client.setRangeStart(1000);
    client.Request(server.Url("/files/setup.exe"), {});
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.contentLength(), 99000);
    ASSERT_TRUE(client.HasMoreData());
    client.ReadChunk(file);
    EXPECT_DOUBLE_EQ(client.progress(), static_cast<double>(client.outputPosition()) / 100000.0);
    ReadAll(client, file);
    EXPECT_EQ(client.state(), RequestState::Complete);
    EXPECT_EQ(file.str(), content);
    EXPECT_DOUBLE_EQ(client.progress(), 1.0);
    EXPECT_EQ(client.status(), 206);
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
        double progress;  // checked for the successful cases
    } cases[] = {
        // Already complete up to rangeStart: success with nothing left to read.
        {"bytes */5000", 5000, true, 0, RequestState::Complete, "", 0.0},
        {"bytes */0", 0, true, 0, RequestState::Complete, "", 1.0},
        // A negative length leaves the body unread, so the logged response is empty.
        {"bytes */4000", 5000, false, -1000, RequestState::Failed, "Request /r (direct) failed,\n  response:\n", 0.0},
        {"bytes */abc", 5000, false, 0, RequestState::Failed, "Bad response header: Content-Range: bytes */abc", 0.0},
        {"bytes */99999999999999999999", 5000, false, 0, RequestState::Failed,
         "Bad response header: Content-Range: bytes */99999999999999999999", 0.0},
        {"bytes", 5000, false, 13, RequestState::Failed, "Request /r (direct) failed,\n  response:\nno such range", 0.0},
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
        fresh.setRangeStart(c.rangeStart);
        fresh.Request(server.Url("/r"), {});
        EXPECT_EQ(fresh.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(fresh.contentLength(), c.contentLength);
            EXPECT_FALSE(fresh.HasMoreData());
        } else if (c.logged.rfind("Bad", 0) != 0) {
            EXPECT_EQ(fresh.contentLength(), c.contentLength);
        }
        EXPECT_EQ(fresh.state(), c.state);
        if (c.ok) {
            EXPECT_EQ(fresh.progress(), c.progress);
        }
        if (!c.logged.empty()) {
            EXPECT_EQ(log.Lines("web", "error").size(), c.logged.rfind("Bad", 0) == 0 ? 2u : 1u);
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

TEST_F(WebClientTest, ServerErrorIsLoggedWithItsBody) {
    server.Route("/broken", [](const ReceivedRequest&) { return Respond(500, "Internal trouble"); });
    client.Request(server.Url("/broken"), {});
    EXPECT_FALSE(client.ok());
    EXPECT_EQ(client.state(), RequestState::Failed);
    EXPECT_FALSE(client.HasMoreData());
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
    const struct {
        std::size_t alreadyWritten;  // put position of the owner's stream before the body
        RequestState state;
    } cases[] = {{0, RequestState::Interrupted}, {60000, RequestState::Failed}};
    for (const auto& c : cases) {
        std::stringstream out;
        out << std::string(c.alreadyWritten, 'x');
        client.Request(server.Url("/cut.bin"), {});
        ASSERT_TRUE(client.ok());
        ReadAll(client, out);
        EXPECT_EQ(client.state(), c.state);
        EXPECT_EQ(out.str().substr(c.alreadyWritten), content.substr(0, 50000));
        EXPECT_EQ(client.outputPosition(), static_cast<std::int64_t>(c.alreadyWritten + 50000));
    }
}

TEST_F(WebClientTest, StalledServerRunsIntoTheTimeOut) {
    client.SetTimeouts(Poco::Timespan(1, 0), Poco::Timespan(1, 0));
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

    client.Request(server.Url("/stall-body"), {});
    ASSERT_TRUE(client.ok());
    std::ostringstream out;
    ReadAll(client, out);
    EXPECT_EQ(client.state(), RequestState::Interrupted);
    EXPECT_EQ(out.str(), content.substr(0, 10000));

    client.Request(server.Url("/stall-head"), {});
    EXPECT_FALSE(client.ok());
    EXPECT_EQ(client.status(), 0);
    EXPECT_EQ(client.state(), RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("| error  | Error connecting to " + server.Url("/stall-head") + ": "));
}

TEST_F(WebClientTest, RefusedConnection) {
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.zip";
    client.Request(url, {});
    EXPECT_FALSE(client.ok());
    EXPECT_EQ(client.state(), RequestState::ConnectionFailed);
    EXPECT_FALSE(client.HasMoreData());
    const auto errors = log.Lines("web", "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Error connecting to " + url + ": "), std::string::npos);
}

TEST_F(WebClientTest, SchemeDefaultsToHttpAndIsCaseInsensitive) {
    server.RouteContent("/a/b.zip", "zip");
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.Port());
    for (const std::string& url : {hostAndPort + "/a/b.zip", "HTTP://" + hostAndPort + "/a/b.zip"}) {
        SCOPED_TRACE(url);
        client.Request(url, {});
        ASSERT_TRUE(client.ok());
        EXPECT_EQ(client.fileExtension(), ".zip");
        std::ostringstream out;
        ReadAll(client, out);
        EXPECT_EQ(out.str(), "zip");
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
        client.Request(server.Url(c.path), {});
        EXPECT_EQ(client.fileExtension(), c.extension);
    }
}

TEST_F(WebClientTest, TargetIsEncodedTwice) {
    server.RouteContent("/dir/a b;c.zip", "x");
    client.Request(server.Url("/dir/a%20b;c.zip?q=x,y&r=1"), {});
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/dir/a%2520b%3Bc.zip?q=x%2Cy&r=1");
    // The log shows the query's names only.
    EXPECT_TRUE(log.Contains("Request URI: /dir/a%2520b%3Bc.zip?q=***&r=*** (direct)\n"));
}

TEST_F(WebClientTest, HeadersAreSentInNameOrderAndRangeWins) {
    server.RouteContent("/f.bin", Resource(3000));
    client.setRangeStart(1000);
    client.Request(server.Url("/f.bin"), {{"X-Zeta", "z"}, {"Range", "bytes=5-"}, {"Affinity", "blue"}});
    ASSERT_TRUE(client.ok());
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
    boost::property_tree::ptree tree;
    ASSERT_TRUE(client.GetJson(withCredentials + "/secure.json", tree, {}));
    EXPECT_TRUE(tree.get<bool>("granted"));
    EXPECT_TRUE(log.Contains("| debug  | Authenticate with alice (direct)\n"));

    const std::string refused = "http://alice:s3cr:et@127.0.0.1:" + std::to_string(UnusedPort()) + "/secure.json";
    client.Request(refused, {});
    EXPECT_EQ(client.state(), RequestState::ConnectionFailed);
    EXPECT_TRUE(log.Contains("Error connecting to http://alice:***@127.0.0.1:"));
    EXPECT_EQ(log.Count("s3cr"), 0u);
}

TEST_F(WebClientTest, SessionIsReusedForTheSameServer) {
    server.RouteContent("/one", Resource(20000));
    server.RouteContent("/two", "second");
    TestHttpServer other;
    other.RouteContent("/three", "third");

    std::ostringstream out;
    for (const std::string& url : {server.Url("/one"), server.Url("/two"), other.Url("/three"), server.Url("/two")}) {
        client.Request(url, {});
        ASSERT_TRUE(client.ok()) << url;
        ReadAll(client, out);
        EXPECT_EQ(client.state(), RequestState::Complete);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].client, requests[1].client);  // one connection for both
    EXPECT_NE(requests[1].client, requests[2].client);  // the session was replaced in between
}

TEST_F(WebClientTest, AbandonedBodyDoesNotSpoilTheNextRequest) {
    const std::string content = Resource(200000);
    server.RouteContent("/big", content);
    server.RouteContent("/small", "small");

    client.Request(server.Url("/big"), {});
    ASSERT_TRUE(client.HasMoreData());
    std::ostringstream ignored;
    client.ReadChunk(ignored);

    client.Request(server.Url("/small"), {});
    ASSERT_TRUE(client.ok());
    std::ostringstream out;
    ReadAll(client, out);
    EXPECT_EQ(client.state(), RequestState::Complete);
    EXPECT_EQ(out.str(), "small");
}

TEST_F(WebClientTest, GetJson) {
    server.Route("/ok.json", [](const ReceivedRequest&) {
        Reply reply;
        reply.body = R"({"product": {"version": "2.1.0", "size": 1234}})";
        return reply;
    });
    server.Route("/bad.json", [](const ReceivedRequest&) {
        Reply reply;
        reply.body = "<html>not json</html>";
        return reply;
    });
    server.Route("/cut.json", [](const ReceivedRequest&) {
        Reply reply;
        reply.body = R"({"product": {"version": "2.1.0", "size": 1234}})";
        reply.closeAfter = 10;
        return reply;
    });

    boost::property_tree::ptree tree;
    ASSERT_TRUE(client.GetJson(server.Url("/ok.json"), tree, {}));
    EXPECT_EQ(tree.get<std::string>("product.version"), "2.1.0");
    EXPECT_EQ(tree.get<std::string>("product.size"), "1234");

    const struct {
        std::string url;
        std::vector<std::string> logged;
    } failures[] = {
        {server.Url("/bad.json"), {"| error  | Invalid json format Response: ", "| debug  | Received:\n<html>not json</html>"}},
        {server.Url("/cut.json"), {"| error  | Failed to get resources, connection interrupted."}},
        {server.Url("/missing.json"), {"| error  | Request /missing.json (direct) failed,\n  response:\nNot found"}},
        {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.json",
         {"| error  | Error connecting to "}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.url);
        log.Clear();
        boost::property_tree::ptree ignored;
        EXPECT_FALSE(client.GetJson(failure.url, ignored, {}));
        for (const std::string& text : failure.logged) {
            EXPECT_TRUE(log.Contains(text)) << text;
        }
    }
}

}  // namespace
}  // namespace Korvane::Testing
