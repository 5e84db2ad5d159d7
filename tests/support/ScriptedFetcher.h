#pragma once

#include "web/Fetcher.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// A fetcher without sockets that plays scripted answers in order, one per request, and
// keeps every request it was given. An answer's head goes to the sink when it is a
// success, then its body in pieces of at most 8192 bytes, within the request's and the
// sink's limits as the web client keeps them; the answer then ends with its scripted
// state. A request with no answer left fails as ConnectionFailed. Any thread.
class ScriptedFetcher : public UpdateManager::Fetcher {
public:
    using Response = UpdateManager::Response;
    using RequestState = UpdateManager::RequestState;

    struct Answer {
        Response head;
        std::string body;
        // How the body ends once it has all been handed out (Complete, or Interrupted
        // for a body cut short).
        RequestState end = RequestState::Complete;
    };

    // A successful answer with `status` (200 or 206), `body` and its Content-Length,
    // and `fields` besides.
    static Answer Success(int status, const std::string& body,
                          std::vector<std::pair<std::string, std::string>> fields = {}) {
        Answer answer;
        answer.head.status = status;
        answer.head.ok = true;
        answer.head.contentLength = static_cast<std::int64_t>(body.size());
        answer.head.headers = std::move(fields);
        answer.body = body;
        return answer;
    }
    // A refused answer with `status`.
    static Answer Refused(int status) {
        Answer answer;
        answer.head.status = status;
        answer.end = RequestState::Failed;
        return answer;
    }

    void Push(Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back(std::move(answer));
    }
    std::vector<UpdateManager::Request> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    Response Fetch(const UpdateManager::Request& request, UpdateManager::BodySink& sink) override {
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            if (script_.empty()) {
                Response none;
                none.state = RequestState::ConnectionFailed;
                return none;
            }
            answer = std::move(script_.front());
            script_.pop_front();
        }
        Response response = answer.head;
        if (!response.ok) {
            response.state = answer.end;
            return response;
        }
        const UpdateManager::BodySink::Use use = sink.Open(response);
        if (!use.take) {
            response.state = RequestState::Stopped;
            return response;
        }
        return Play(answer, request.limits.bodyBytes, use.limit, sink, response);
    }
    void Abort() override {}
    void ClearAbort() override {}

private:
    static Response Play(const Answer& answer, std::int64_t requestLimit, std::int64_t sinkLimit,
                         UpdateManager::BodySink& sink, Response response) {
        std::int64_t limit = requestLimit;
        if (sinkLimit >= 0 && (limit < 0 || sinkLimit < limit)) {
            limit = sinkLimit;
        }
        const auto size = static_cast<std::int64_t>(answer.body.size());
        const std::int64_t handed = limit >= 0 ? std::min(size, limit) : size;
        for (std::int64_t at = 0; at < handed; at += 8192) {
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(8192, handed - at));
            response.bodyBytes += static_cast<std::int64_t>(piece);
            if (!sink.Write(answer.body.data() + at, piece)) {
                response.state = RequestState::Stopped;
                return response;
            }
        }
        response.bodyOverLimit = handed < size;
        response.state = response.bodyOverLimit ? RequestState::Failed : answer.end;
        return response;
    }

    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<UpdateManager::Request> requests_;
};

}  // namespace Korvane::Testing
