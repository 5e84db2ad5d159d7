// The response reader against a scripted connection. Input: one byte that sets how
// many bytes each read of the connection hands out at most (1 to 256, or all asked
// for when 0), then what the server sends: head and body as they come on the wire.
// Every read of the connection fills the whole buffer it is given, so a read asked
// for more than its buffer holds is an overflow that AddressSanitizer reports. The
// reader must never yield more body than the connection brought after the head, nor
// more than a Content-Length it accepted.
#include "FuzzSupport.h"
#include "web/ResponseReader.h"

#include <algorithm>
#include <cstring>

using namespace Korvane;
using namespace Korvane::UpdateManager;

namespace {

class ScriptedConnection : public Connection {
public:
    ScriptedConnection(std::string wire, std::size_t piece) : wire_(std::move(wire)), piece_(piece) {}

    std::size_t Read(char* buffer, std::size_t length) override {
        Fuzzing::Check(length > 0 && length <= 64 * 1024, "a read asks for at most the reader's buffer");
        std::memset(buffer, 0, length);
        const std::size_t count = std::min({length, piece_, wire_.size() - at_});
        std::copy_n(wire_.data() + at_, count, buffer);
        at_ += count;
        return count;
    }

    void FinishRequest() override {}

private:
    std::string wire_;
    std::size_t at_ = 0;
    std::size_t piece_;
};

// Where the first head of `wire` ends: after its first empty line (LF or CR LF alone),
// one stray empty line before the status line not counted.
std::size_t FirstHeadEnd(const std::string& wire) {
    bool first = true;
    for (std::size_t start = 0; start < wire.size(); first = false) {
        const std::size_t newline = wire.find('\n', start);
        if (newline == std::string::npos) {
            break;
        }
        const std::size_t length = newline - start;
        const bool empty = length == 0 || (length == 1 && wire[start] == '\r');
        if (empty && !first) {
            return newline + 1;
        }
        start = newline + 1;
    }
    return wire.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = data[0] == 0 ? SIZE_MAX : data[0];
    const std::string wire = Fuzzing::Text(data + 1, size - 1);
    ScriptedConnection connection(wire, piece);
    Poco::Net::HTTPResponse response;
    ResponseReader reader;
    if (reader.ReadHead(connection, nullptr, response) != ResponseReader::HeadOutcome::Read) {
        return 0;
    }
    const std::size_t afterHead = FirstHeadEnd(wire);
    std::size_t yielded = 0;
    std::size_t limit = 1;
    for (int steps = 0; reader.Good() && steps < 100000; ++steps) {
        const std::string_view piece = reader.Next(limit);
        Fuzzing::Check(piece.size() <= limit, "a piece is at most the limit asked for");
        yielded += piece.size();
        limit = limit % 70000 + 1 + piece.size();
    }
    Fuzzing::Check(yielded <= wire.size() - std::min(afterHead, wire.size()), "never more than came after the head");
    if (reader.Length() >= 0) {
        Fuzzing::Check(static_cast<std::int64_t>(yielded) <= reader.Length(), "never more than Content-Length");
    }
    reader.Close();
    return 0;
}
