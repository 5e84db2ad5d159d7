#pragma once

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::Testing {

// A program running as a child process, with what it writes to standard output and
// standard error collected as texts. It inherits this process's environment with
// `environment` added; a bare program name is looked up on PATH. The child is killed
// if it still runs when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child has not ended yet.
    bool Running();
    // Waits at most `limit` for the child to end and answers its exit code; a child
    // still running then is killed, and the answer is empty.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    // Kills the child at once (POSIX: SIGKILL) and waits for it to end. What it wrote is
    // collected by Wait, which also waits for the programs it started that still hold
    // its output.
    void Kill();
    // Everything the child wrote; complete once Wait has returned.
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

private:
    void Collect();

    Poco::Pipe outPipe_;
    Poco::Pipe errPipe_;
    std::optional<Poco::ProcessHandle> handle_;
    std::optional<int> exitCode_;
    bool collected_ = false;
    std::string output_;
    std::string errors_;
    std::thread outReader_;
    std::thread errReader_;
};

// Runs a program to its end (killed after `limit`); its exit code, or empty when it
// had to be killed. Its output is dropped.
std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace Korvane::Testing
