// The resources document as FetchJsonDocument reads it from a real server: JSON whole,
// of any framing, at most 4 MiB, nesting at most 64 levels, and one error line for
// each way it can fail.
#include "LogRecorder.h"
#include "TestHttpServer.h"
#include "core/ResourcesFetch.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

namespace Korvane::Testing {
namespace {

using UpdateManager::FetchJsonDocument;
using UpdateManager::JsonDocument;
using UpdateManager::Request;
using UpdateManager::WebClient;

// Each test gets its own log, server and client, so routes and log lines do not leak between
// tests. The log is declared first and therefore also records what the other two do while starting
// and stopping.
class ResourcesDocumentTest : public ::testing::Test {
protected:
    // Both limits are five seconds, so a reply that stalls ends as a failed document instead of
    // holding up the test run.
    JsonDocument Document(const std::string& url) {
        Request request;
        request.url = url;
        request.limits.connectTimeout = std::chrono::seconds(5);
        request.limits.sendReceiveTimeout = std::chrono::seconds(5);
        return FetchJsonDocument(client, request);
    }

    LogRecorder log;
    TestHttpServer server;
    WebClient client;
};

TEST_F(ResourcesDocumentTest, DocumentsAndHowTheyFail) {
    const std::string json = R"({"product": {"version": "2.1.0", "size": 1234}})";
    server.Route("/ok.json", [json](const ReceivedRequest&) { return Respond(200, json); });
    server.Route("/bad.json", [](const ReceivedRequest&) { return Respond(200, "<html>not json</html>"); });
    server.Route("/cut.json", [json](const ReceivedRequest&) {
        Reply reply = Respond(200, json);
        // The connection closes before the JSON is complete. This must be logged as an
        // interruption, not as invalid JSON, although the part received would not parse either.
        reply.closeAfter = 10;
        return reply;
    });
    server.Route("/malformed.json", [](const ReceivedRequest&) {
        Reply reply;
        // The raw reply allows a negative length to be sent. Its body is valid JSON, so only the
        // header can be the reason for the failure.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n{}";
        return reply;
    });

    const JsonDocument document = Document(server.Url("/ok.json"));
    ASSERT_TRUE(document.parsed);
    EXPECT_EQ(document.tree.get<std::string>("product.version"), "2.1.0");
    // The size is a number in the JSON but is read as text, because the property tree stores its
    // values as strings.
    EXPECT_EQ(document.tree.get<std::string>("product.size"), "1234");
    EXPECT_EQ(document.text, json);

    // No route exists for /missing.json, so the server answers "Not found", and the last address
    // has no listener at all. The texts are looked for as parts of the log, so an entry may stop
    // where the message starts to vary.
    const struct {
        std::string url;
        std::vector<std::string> logged;
    } failures[] = {
        {server.Url("/bad.json"), {"| error  | Invalid json format Response: ", "| debug  | Received:\n<html>not json</html>"}},
        {server.Url("/cut.json"), {"| error  | Failed to get resources, connection interrupted."}},
        {server.Url("/missing.json"), {"| error  | Request /missing.json (direct) failed,\n  response:\nNot found"}},
        {server.Url("/malformed.json"), {"| error  | Malformed response to /malformed.json"}},
        {"http://127.0.0.1:" + std::to_string(UnusedPort()) + "/x.json", {"| error  | Error connecting to "}},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.url);
        // Without this, a line logged for an earlier address could satisfy the check for this one.
        log.Clear();
        EXPECT_FALSE(Document(failure.url).parsed);
        for (const std::string& text : failure.logged) {
            EXPECT_TRUE(log.Contains(text)) << text;
        }
    }
}

TEST_F(ResourcesDocumentTest, ChunkedAndLengthLessDocumentsAreReadToTheirEnd) {
    const std::string json = R"({"resources": [{"product_sku": "app", "version": "2.0"}]})";
    // Neither framing announces a length: a chunked body ends with its last chunk, the other when
    // the connection closes.
    for (const Reply::Framing framing : {Reply::Framing::Chunked, Reply::Framing::CloseDelimited}) {
        server.Route("/data.json", [json, framing](const ReceivedRequest&) { return WithFraming(json, framing); });
        const JsonDocument document = Document(server.Url("/data.json"));
        ASSERT_TRUE(document.parsed);
        EXPECT_EQ(document.tree.get_child("resources").front().second.get<std::string>("version"), "2.0");
    }
}

TEST_F(ResourcesDocumentTest, DocumentAbove4MiBIsRefused) {
    // The padding is 4194304 spaces. "{}" with all but two of them makes exactly the limit; with
    // all but one it makes 4194305 bytes, one too many. Spaces after the object are valid JSON, so
    // size alone separates the two. Chunked framing gives no length up front, so the bytes must be
    // counted as they arrive.
    const std::string padding(4 << 20, ' ');
    server.Route("/exact.json", [padding](const ReceivedRequest&) {
        return WithFraming("{}" + padding.substr(2), Reply::Framing::Chunked);
    });
    server.Route("/over.json", [padding](const ReceivedRequest&) {
        return WithFraming("{}" + padding.substr(1), Reply::Framing::Chunked);
    });
    EXPECT_TRUE(Document(server.Url("/exact.json")).parsed);
    EXPECT_FALSE(Document(server.Url("/over.json")).parsed);
    EXPECT_TRUE(log.Contains("| error  | Response to /over.json is larger than 4194304 bytes"));
}

TEST_F(ResourcesDocumentTest, DeepJsonIsRefusedBeforeTheReaderRuns) {
    // At 400000 bytes this is well below the size limit, so the nesting check has to refuse it,
    // before a recursive reader could exhaust the stack.
    const std::string deep(400000, '[');
    // An object and 63 arrays make 64 levels; brackets inside strings do not count.
    const std::string deepest = "{\"s\": \"[[[[\", \"a\": " + std::string(63, '[') + std::string(63, ']') + "}";
    // The object and 64 arrays make 65 levels, one more than allowed.
    const std::string tooDeep = "{\"a\": " + std::string(64, '[') + std::string(64, ']') + "}";
    server.Route("/deep.json", [deep](const ReceivedRequest&) { return Respond(200, deep); });
    server.Route("/deepest.json", [deepest](const ReceivedRequest&) { return Respond(200, deepest); });
    server.Route("/too-deep.json", [tooDeep](const ReceivedRequest&) { return Respond(200, tooDeep); });
    EXPECT_TRUE(Document(server.Url("/deepest.json")).parsed);
    for (const char* path : {"/deep.json", "/too-deep.json"}) {
        log.Clear();
        EXPECT_FALSE(Document(server.Url(path)).parsed) << path;
        EXPECT_TRUE(log.Contains("| error  | Invalid json format Response: nesting deeper than 64 levels")) << path;
    }
}

}  // namespace
}  // namespace Korvane::Testing
