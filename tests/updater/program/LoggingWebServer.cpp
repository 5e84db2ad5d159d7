/*
 * Runs nginx or Apache as a child process on a free local port, with its configuration, pid file
 * and logs in one scratch folder. The constructor writes the configuration, starts the server and
 * returns only once the port listens, so a client can connect straight away. The log readers go to
 * the files on each call and show what has been written up to then. The destructor stops the
 * server through its pid file.
 */
#include "LoggingWebServer.h"

#include "Files.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace Korvane::Testing {

namespace {

// "daemon off" keeps nginx in the foreground, so the process that ChildProcess started is the
// master itself. The temporary paths point into the folder because the built-in ones may not be
// writable for an ordinary user.
std::string NginxConfiguration(const std::string& folder, std::uint16_t port) {
    // As root, the worker stays root so that it may write into the scratch folder.
    return std::string(geteuid() == 0 ? "user root;\n" : "") +
           "daemon off;\n"
           "worker_processes 1;\n"
           "pid " + folder + "/nginx.pid;\n"
           "error_log " + folder + "/error.log;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log " + folder + "/access.log combined;\n"
           "  client_body_temp_path " + folder + "/body;\n"
           "  proxy_temp_path " + folder + "/proxy;\n"
           "  fastcgi_temp_path " + folder + "/fastcgi;\n"
           "  uwsgi_temp_path " + folder + "/uwsgi;\n"
           "  scgi_temp_path " + folder + "/scgi;\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
           "    root " + folder + "/docs;\n"
           "    location = /report { return 204; }\n"
           "  }\n"
           "}\n";
}

// Unlike nginx, Apache has no built-in "combined" format, so it is spelled out here. Started as
// root, Apache refuses to run its workers as root, hence the switch to another user.
std::string ApacheConfiguration(const std::string& folder, std::uint16_t port) {
    const std::string modules = "/usr/lib/apache2/modules/";
    return "ServerRoot " + folder + "\n"
           "ServerName 127.0.0.1\n"
           "Listen 127.0.0.1:" + std::to_string(port) + "\n"
           "LoadModule mpm_event_module " + modules + "mod_mpm_event.so\n"
           "LoadModule authz_core_module " + modules + "mod_authz_core.so\n" +
           (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "") +
           "PidFile " + folder + "/httpd.pid\n"
           "DefaultRuntimeDir " + folder + "\n"
           "Mutex file:" + folder + "\n"
           "ErrorLog " + folder + "/error.log\n"
           "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"
           "CustomLog " + folder + "/access.log combined\n"
           "DocumentRoot " + folder + "/docs\n"
           "<Directory />\n  Require all granted\n</Directory>\n";
}

}  // namespace

LoggingWebServer::LoggingWebServer(Kind kind, const std::string& folder)
    : port_(UnusedPort()), folder_(folder), accessLog_(folder + "/access.log"), errorLog_(folder + "/error.log") {
    std::filesystem::create_directories(folder + "/docs");
    const std::string configuration = folder + (kind == Kind::Nginx ? "/nginx.conf" : "/httpd.conf");
    if (kind == Kind::Nginx) {
        WriteFile(configuration, NginxConfiguration(folder, port_));
        pidFile_ = folder + "/nginx.pid";
        process_ = std::make_unique<ChildProcess>("nginx", std::vector<std::string>{"-c", configuration});
    } else {
        WriteFile(configuration, ApacheConfiguration(folder, port_));
        pidFile_ = folder + "/httpd.pid";
        process_ = std::make_unique<ChildProcess>("/usr/sbin/apache2",
                                                  std::vector<std::string>{"-f", configuration, "-DFOREGROUND"});
    }
    // If this throws, the destructor of this class does not run, but process_ is already complete
    // and its own destructor kills the child.
    if (!WaitUntil([this] { return PortListens(port_); }, std::chrono::seconds(10))) {
        throw std::runtime_error("the web server did not start: " + process_->Errors() + Errors());
    }
}

LoggingWebServer::~LoggingWebServer() {
    // The master stops its workers on SIGTERM; a SIGKILL would leave them serving.
    const std::string pid = ReadFile(pidFile_);
    // With an empty pid no signal is sent, and the Wait below kills a server that is still running
    // after its 10 seconds.
    if (!pid.empty()) {
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    }
    process_->Wait(std::chrono::seconds(10));
}

std::string LoggingWebServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoggingWebServer::AccessLogLines() const {
    const std::string text = std::filesystem::exists(accessLog_) ? ReadFile(accessLog_) : "";
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines ended by a newline are taken, so an entry still being written is left out: "a\nb"
    // gives just "a". A log that does not exist yet gives no lines.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string LoggingWebServer::Errors() const {
    return std::filesystem::exists(errorLog_) ? ReadFile(errorLog_) : "";
}

}  // namespace Korvane::Testing
