// The least any client that reads the socket and writes the file can do, as a second
// reference for the download benchmark: one GET for PATH over plain TCP to 127.0.0.1,
// then recv into a 32 KiB block (the downloader's write size) and write each full block
// to FILE. No HTTP library, no status check, no resume, no progress, no verification.
//
//   recv_write_loop PORT PATH FILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBlock = std::size_t(32) << 10;

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: recv_write_loop PORT PATH FILE\n";
        return 2;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "cannot connect\n";
        return 1;
    }
    const std::string request =
        std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(socket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        return 1;
    }
    const int file = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) {
        return 1;
    }
    std::unique_ptr<char[]> block(new char[kBlock]);
    std::size_t filled = 0;
    bool inHeaders = true;
    ssize_t received = 0;
    while ((received = ::recv(socket, block.get() + filled, kBlock - filled, 0)) > 0) {
        filled += static_cast<std::size_t>(received);
        if (inHeaders) {
            const std::string_view seen(block.get(), filled);
            const std::size_t end = seen.find("\r\n\r\n");
            if (end == std::string_view::npos) {
                continue;
            }
            filled -= end + 4;
            std::memmove(block.get(), block.get() + end + 4, filled);
            inHeaders = false;
        }
        if (filled == kBlock) {
            if (!WriteAll(file, block.get(), filled)) {
                return 1;
            }
            filled = 0;
        }
    }
    const bool ok = received == 0 && !inHeaders && WriteAll(file, block.get(), filled);
    return ::close(file) == 0 && ok ? 0 : 1;
}
