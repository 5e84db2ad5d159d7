// The response body reader against a scripted connection. Input: a flags byte (bit 0:
// chunked, bit 1: the session reads directly, bits 2-3: status 200/204/206/304), two
// bytes of Content-Length, then the script: each step a length byte (0: the peer
// closes, 255: a time-out) followed by that many bytes, which the connection hands out
// as far as the reader asks for them. Without direct reading, the script's bytes are
// the library's body stream. The reader must never yield more than Content-Length
// when it reads directly, nor more than the connection brought.
#include "FuzzSupport.h"
#include "web/ResponseBody.h"

#include <Poco/Net/NetException.h>

#include <algorithm>
#include <sstream>

using namespace Korvane;
using namespace Korvane::UpdateManager;

namespace {

class ScriptedReader : public BodyReader {
public:
    explicit ScriptedReader(std::string script) : script_(std::move(script)) {}

    int ReadBody(char* buffer, std::streamsize length) override {
        if (at_ >= script_.size()) {
            return 0;
        }
        if (pending_ == 0) {
            const auto step = static_cast<unsigned char>(script_[at_++]);
            if (step == 0) {
                at_ = script_.size();
                return 0;
            }
            if (step == 255) {
                throw Poco::TimeoutException("scripted time-out");
            }
            pending_ = std::min<std::size_t>(step, script_.size() - at_);
            if (pending_ == 0) {
                return 0;
            }
        }
        const std::size_t count = std::min<std::size_t>(pending_, static_cast<std::size_t>(length));
        std::copy_n(script_.data() + at_, count, buffer);
        at_ += count;
        pending_ -= count;
        brought_ += count;
        return static_cast<int>(count);
    }

    std::size_t brought() const { return brought_; }

private:
    std::string script_;
    std::size_t at_ = 0;
    std::size_t pending_ = 0;
    std::size_t brought_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::int64_t contentLength = data[1] * 256 + data[2];
    const std::string script = Fuzzing::Text(data + 3, size - 3);
    static const Poco::Net::HTTPResponse::HTTPStatus statuses[] = {
        Poco::Net::HTTPResponse::HTTP_OK, Poco::Net::HTTPResponse::HTTP_NO_CONTENT,
        Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT, Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED};

    Poco::Net::HTTPResponse response(statuses[(flags >> 2) & 3]);
    response.setContentLength64(contentLength);
    response.setChunkedTransferEncoding((flags & 1) != 0);
    ScriptedReader reader(script);
    std::istringstream stream(script);
    ResponseBody body;
    body.Open(stream, response, (flags & 2) != 0 ? &reader : nullptr);

    std::size_t yielded = 0;
    std::size_t limit = 1;
    for (int steps = 0; body.Good() && steps < 100000; ++steps) {
        const std::string_view piece = body.Next(limit);
        Fuzzing::Check(piece.size() <= limit, "a piece is at most the limit asked for");
        yielded += piece.size();
        limit = limit % 70000 + 1 + piece.size();
    }
    Fuzzing::Check(yielded <= script.size(), "never more than the connection brought");
    if ((flags & 2) != 0 && (flags & 1) == 0 && ((flags >> 2) & 3) != 1 && ((flags >> 2) & 3) != 3) {
        Fuzzing::Check(static_cast<std::int64_t>(yielded) <= contentLength, "never more than Content-Length");
        Fuzzing::Check(yielded <= reader.brought(), "only what the reader brought");
    }
    body.Close();
    return 0;
}
