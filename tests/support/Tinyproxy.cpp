/*
 * Runs a tinyproxy child process for the life of the object and reads back the requests it logged.
 * Both constructors go through Start, which writes the configuration, launches the program and
 * keeps the process handle only once the port takes connections. Requests parses the log file that
 * this configuration names in the same scratch folder.
 */
#include "Tinyproxy.h"

#include "TestHttpServer.h"
#include "WaitUntil.h"

#include <fstream>
#include <stdexcept>

namespace Korvane::Testing {

Tinyproxy::Tinyproxy() { Start(""); }

// The BasicAuth line takes user and password as two words, so neither may contain a space.
Tinyproxy::Tinyproxy(const std::string& user, const std::string& password) { Start(user + " " + password); }

Tinyproxy::~Tinyproxy() {
    if (process_) {
        Poco::Process::kill(*process_);
        // Waiting reaps the killed child, which would otherwise stay behind as a zombie.
        process_->wait();
    }
}

void Tinyproxy::Start(const std::string& basicAuth) {
    const std::string configuration = folder_.File("tinyproxy.conf");
    for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
        port_ = UnusedPort();
        {
            // The inner block closes the stream, so the whole file is written before tinyproxy
            // reads it.
            std::ofstream out(configuration, std::ios::trunc);
            out << "Port " << port_ << "\n"
                << "Listen 127.0.0.1\n"
                << "Timeout 30\n"
                << "MaxClients 20\n"
                << "DisableViaHeader Yes\n"
                << "LogLevel Connect\n"
                << "LogFile \"" << folder_.File("tinyproxy.log") << "\"\n";
            if (!basicAuth.empty()) {
                out << "BasicAuth " << basicAuth << "\n";
            }
        }
        auto process = std::make_unique<Poco::ProcessHandle>(
            Poco::Process::launch(TINYPROXY_PROGRAM, {"-d", "-c", configuration}));
        if (WaitUntil([&] { return PortListens(port_); }, std::chrono::seconds(10))) {
            process_ = std::move(process);
        } else {
            // The port may have been taken in the meantime: another one.
            Poco::Process::kill(*process);
            process->wait();
        }
    }
    if (!process_) {
        throw std::runtime_error("tinyproxy does not start");
    }
}

std::string Tinyproxy::Url(const std::string& credentials) const {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> Tinyproxy::Requests() const {
    std::ifstream log(folder_.File("tinyproxy.log"));
    std::vector<std::string> requests;
    const std::string marker = "]: Request (file descriptor ";
    for (std::string line; std::getline(log, line);) {
        const std::size_t at = line.find(marker);
        // A line ending in "]: Request (file descriptor 7): CONNECT a:443 HTTP/1.1" gives "CONNECT
        // a:443 HTTP/1.1"; without the marker `start` is npos and the line is skipped.
        const std::size_t start = at == std::string::npos ? at : line.find("): ", at);
        if (start != std::string::npos) {
            requests.push_back(line.substr(start + 3));
        }
    }
    return requests;
}

}  // namespace Korvane::Testing
