#pragma once

#include "ScratchFolder.h"

#include <Poco/Process.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Testing {

// A real tinyproxy on 127.0.0.1 (a free port), started as a child process with a
// configuration file written into a scratch folder, logging every request it gets;
// stopped when the object goes. With a user name it answers 407 to every request
// without Basic proxy credentials for that user and password. Construction throws
// std::runtime_error when it does not listen within 10 seconds.
class Tinyproxy {
public:
    Tinyproxy();
    Tinyproxy(const std::string& user, const std::string& password);
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://<credentials>127.0.0.1:<port>"; `credentials` as "user:password@".
    std::string Url(const std::string& credentials = "") const;
    // The request lines it has logged, oldest first: "GET http://host:port/path HTTP/1.1",
    // "CONNECT host:port HTTP/1.1".
    std::vector<std::string> Requests() const;

private:
    void Start(const std::string& basicAuth);

    ScratchFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Poco::ProcessHandle> process_;
};

}  // namespace Korvane::Testing
