#pragma once

#include "web/Fetcher.h"
#include "web/ResponseReader.h"
#include "web/SessionPool.h"
#include "web/TransferPace.h"
#include "web/UrlCredentials.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// One request of the web client, from its URL to the end of its body: the steps are
// sending and reading the head (SendRequest), following redirects, settling the final
// head (refused answers, 416, Content-Disposition) and moving the body to the sink.
// Lives for one Fetch, on the fetching thread; every failure ends in the response's
// state with one line on the "web" log channel.
class Exchange : private ReadGate {
public:
    Exchange(SessionPool& sessions, const Request& request, BodySink& sink);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Response Run();

private:
    // Sends the request and any redirected ones; true when the final head arrived.
    bool FollowRedirects(Poco::URI& uri, UrlCredentials& credentials);
    // One GET to `uri` and its response head; true when one arrived.
    bool SendRequest(const Poco::URI& uri, const UrlCredentials& credentials);
    // Settles what ReadHead gave; true when a head arrived.
    bool TakeHead(ResponseReader::HeadOutcome outcome);
    void SettleHead();
    void ApplyRangeNotSatisfiable();
    void ReadFailedResponse();
    void ApplyContentDisposition();
    void ReadBody();
    // True while body bytes remain; when false, the state holds the final outcome.
    bool HasMoreData();
    // Moves at most 8192 body bytes to the sink and returns how many.
    std::size_t ReadChunk();

    // ReadGate: the request's pace decides before each read from the connection.
    const char* BeforeRead() override;
    void Received(std::size_t bytes) override;
    // Session time-outs cut to what the request's pace leaves, for the next step.
    void ApplyTimeouts();

    // Ends reading the current body; a body not read to its end costs the connection.
    void DropBody();
    // Drops the body and its connection; the request ends with `state`.
    void End(RequestState state);
    // Settles a request that got no response head: logs why, ConnectionFailed.
    void FailConnection(const std::string& reason);
    void LogProxyRefusal(int status, const std::string& reason);

    SessionPool& sessions_;
    const Request& request_;
    BodySink& sink_;
    Response result_;
    ResponseReader body_;
    Poco::Net::HTTPResponse response_;
    std::string target_;
    TransferPace pace_;
    std::int64_t bodyLimit_;
    bool overLimit_ = false;  // the body brought more than bodyLimit_
    bool stopped_ = false;    // the sink took no more
};

}  // namespace Korvane::UpdateManager
