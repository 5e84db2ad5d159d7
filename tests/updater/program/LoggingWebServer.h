#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Testing {

// A real web server, nginx or Apache, on 127.0.0.1, run as a child process from a
// configuration written into `folder`, keeping an access log in the combined format
// both write by default. nginx answers "/report" with 204; Apache serves an empty
// folder, so it answers 404. Stopped (SIGTERM, then waited for) when the object goes.
class LoggingWebServer {
public:
    enum class Kind { Nginx, Apache };

    LoggingWebServer(Kind kind, const std::string& folder);
    ~LoggingWebServer();
    LoggingWebServer(const LoggingWebServer&) = delete;
    LoggingWebServer& operator=(const LoggingWebServer&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const;
    const std::string& AccessLog() const { return accessLog_; }
    // The access log's lines so far.
    std::vector<std::string> AccessLogLines() const;
    // What the server wrote to its error log, for a failure message.
    std::string Errors() const;

private:
    std::uint16_t port_;
    std::string folder_;
    std::string accessLog_;
    std::string errorLog_;
    std::string pidFile_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace Korvane::Testing
