/*
 * Starts a program with Poco and drains its two output pipes on a thread each, so that the child
 * never blocks on a full pipe while the caller waits. The exit code is polled through Running and
 * kept in exitCode_, which Wait and Kill also set; Collect joins the threads.
 */
#include "ChildProcess.h"

#include <Poco/PipeStream.h>

#include <iterator>

namespace Korvane::Testing {

namespace {

// Reads `pipe` to its end into `text`.
std::thread ReadAll(Poco::Pipe& pipe, std::string& text) {
    // The thread keeps references to both arguments, so they must live until it is joined.
    return std::thread([&pipe, &text] {
        Poco::PipeInputStream stream(pipe);
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    });
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    Poco::Process::Env env(environment.begin(), environment.end());
    handle_.emplace(Poco::Process::launch(program, arguments, nullptr, &outPipe_, &errPipe_, env));
    outReader_ = ReadAll(outPipe_, output_);
    errReader_ = ReadAll(errPipe_, errors_);
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        Poco::Process::kill(*handle_);
        handle_->wait();
    }
    Collect();
}

bool ChildProcess::Running() {
    // tryWait answers -1 while the child runs. Once a code is stored, the ended process is not
    // asked again.
    if (!exitCode_) {
        const int code = handle_->tryWait();
        if (code != -1) {
            exitCode_ = code;
        }
    }
    return !exitCode_;
}

void ChildProcess::Kill() {
    if (Running()) {
        Poco::Process::kill(*handle_);
        exitCode_ = handle_->wait();
    }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Copied before a kill below stores -1, so a timeout answers empty; a later Wait would answer
    // that -1.
    std::optional<int> result = exitCode_;
    if (Running()) {
        Poco::Process::kill(*handle_);
        handle_->wait();
        exitCode_ = -1;
    }
    Collect();
    return result;
}

void ChildProcess::Collect() {
    // A thread can be joined only once, yet both Wait and the destructor come here.
    if (!collected_) {
        outReader_.join();
        errReader_.join();
        collected_ = true;
    }
}

std::optional<int> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds limit) {
    ChildProcess child(program, arguments);
    return child.Wait(limit);
}

}  // namespace Korvane::Testing
