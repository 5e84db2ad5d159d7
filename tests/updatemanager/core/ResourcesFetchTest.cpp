// What a resources query asks for and what it makes of each answer, against a scripted
// fetcher.
#include "ScriptedFetcher.h"
#include "core/ResourcesFetch.h"
#include "release/ReleaseDocument.h"

#include <gtest/gtest.h>

namespace Korvane::Testing {
namespace {

using UpdateManager::FetchResources;
using UpdateManager::RequestState;
using UpdateManager::ResourcesAnswer;
using UpdateManager::ResourcesRequest;
using Answer = ScriptedFetcher::Answer;
using Outcome = ResourcesAnswer::Outcome;

// The list of trusted keys at the end is empty, so no signature is asked for and each query makes
// a single request.
const ResourcesRequest kSettings{"https://updates.example.com", "windows", {{"X-Affinities", "blue"}},
                                 std::chrono::milliseconds(1500), {}};

// What separates Unreachable from Invalid is whether a response head arrived. A 404, a body cut
// short and a page that is not JSON all come from a server that answered, so they are Invalid.
TEST(ResourcesFetchTest, OutcomeOfEachAnswer) {
    Answer cut = ScriptedFetcher::Success(200, R"({"resources": []})");
    // Five characters remain of the body, under a head that still reports 200. The early end makes
    // the answer Invalid despite that status.
    cut.body.resize(5);
    cut.end = RequestState::Interrupted;
    Answer badAddress;
    // The parser's message is handed on as the answer's error. The answer without a head ends in
    // the same way but has no such message, so its error stays empty.
    badAddress.head.urlError = "Syntax error";
    badAddress.end = RequestState::ConnectionFailed;
    Answer noHead;
    noHead.end = RequestState::ConnectionFailed;
    const struct {
        const char* name;
        std::vector<Answer> answers;
        Outcome outcome;
        std::string error;
    } cases[] = {
        {"no answer", {}, Outcome::Unreachable, ""},
        {"no response head", {noHead}, Outcome::Unreachable, ""},
        {"an address the parser refuses", {badAddress}, Outcome::Unreachable, "Syntax error"},
        {"a refused answer", {ScriptedFetcher::Refused(404)}, Outcome::Invalid, ""},
        {"a body cut short", {cut}, Outcome::Invalid, ""},
        {"a body that is not JSON", {ScriptedFetcher::Success(200, "<html></html>")}, Outcome::Invalid, ""},
        {"a document", {ScriptedFetcher::Success(200, R"({"resources": []})")}, Outcome::Received, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFetcher fetcher;
        for (const Answer& answer : c.answers) {
            fetcher.Push(answer);
        }
        // Type and SKUs are returned with failures too, so a caller can tell which query an answer
        // belongs to.
        const ResourcesAnswer answer = FetchResources(fetcher, kSettings, "soft", {"app"});
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.type, "soft");
        EXPECT_EQ(answer.skus, std::vector<std::string>{"app"});

        const auto requests = fetcher.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The path is built from the type, the SKU and the platform, in that order.
        EXPECT_EQ(requests[0].url, "https://updates.example.com/api/resources/soft/app/windows/latest");
        EXPECT_EQ(requests[0].headers, kSettings.headers);
        EXPECT_EQ(requests[0].deadline, kSettings.deadline);
        EXPECT_EQ(requests[0].rangeStart, 0);
        // The size cap travels with the request, so the fetcher can stop a body that is too large.
        EXPECT_EQ(requests[0].limits.bodyBytes, UpdateManager::kResourcesDocumentLimit);
    }
}

// The signature is asked for with the document's headers and deadline; one that cannot
// be fetched whole within its cap leaves the document refused.
TEST(ResourcesFetchTest, SignatureFileBeyondItsCapRefusesTheDocument) {
    ResourcesRequest keyed = kSettings;
    // Having a key is what makes FetchResources ask for a signature after the document.
    keyed.trusted_keys = {"MCowBQYDK2VwAyEA"};
    // One byte more than 16 KiB.
    const std::string huge(16385, 'a');
    Answer lengthless = ScriptedFetcher::Success(200, huge);
    // A length of -1 means none was announced, so the cap has to hold for the body itself and not
    // only for the head.
    lengthless.head.contentLength = -1;
    for (const Answer& signature : {ScriptedFetcher::Success(200, huge), lengthless}) {
        ScriptedFetcher fetcher;
        // The document is pushed first because it is requested first; the signature answers the
        // second request.
        fetcher.Push(ScriptedFetcher::Success(200, R"({"resources": []})"));
        fetcher.Push(signature);
        const ResourcesAnswer answer = FetchResources(fetcher, keyed, "soft", {"app"});
        // The document did arrive, so the outcome remains Received and the refusal is reported
        // separately.
        EXPECT_EQ(answer.outcome, Outcome::Received);
        EXPECT_EQ(answer.refusal, "no valid signature by a trusted key");
        const auto requests = fetcher.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[1].url, requests[0].url);
        // Finding the text at position 0 makes this a prefix check: the signature comes from the
        // same server.
        EXPECT_EQ(requests[1].url.rfind("https://updates.example.com/", 0), 0u);
        EXPECT_EQ(requests[1].headers, keyed.headers);
        EXPECT_EQ(requests[1].deadline, keyed.deadline);
    }
}

}  // namespace
}  // namespace Korvane::Testing
