/*
 * Hands out a response body in pieces from one of two sources: the connection itself, through a
 * BodyReader, when the length is fixed, else the library's stream. Open picks the source, Next
 * fills buffer_ and returns views into it, and AtEnd and Broken tell a finished body from one cut
 * short. Use each piece before calling Next again, which may overwrite it.
 */
#include "ResponseBody.h"

#include <algorithm>
#include <exception>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Whether the library reads this response's body as exactly Content-Length bytes.
bool HasFixedLengthBody(const Poco::Net::HTTPResponse& response) {
    const int status = response.getStatus();
    // Chunked coding overrides a Content-Length, and 204 and 304 answers have no body even when
    // they announce a length.
    return response.hasContentLength() && !response.getChunkedTransferEncoding() && status >= 200 &&
           status != Poco::Net::HTTPResponse::HTTP_NO_CONTENT && status != Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED;
}

}  // namespace

ResponseBody::ResponseBody() : buffer_(new char[kBufferSize]) {}

void ResponseBody::Open(std::istream& stream, const Poco::Net::HTTPResponse& response, BodyReader* reader) {
    stream_ = &stream;
    open_ = true;
    broken_ = false;
    begin_ = end_ = 0;
    if (reader != nullptr && HasFixedLengthBody(response)) {
        reader_ = reader;
        left_ = response.getContentLength64();
    } else {
        reader_ = nullptr;
        left_ = 0;
    }
}

bool ResponseBody::Close() {
    // Worked out before the resets below erase it. left_ counts bytes not yet received, so data
    // still waiting in buffer_ does not make the body undrained; a body that is not open counts as
    // drained.
    const bool drained = !open_ || (reader_ != nullptr ? !broken_ && left_ == 0 : stream_->eof() && !stream_->bad());
    open_ = false;
    stream_ = nullptr;
    reader_ = nullptr;
    begin_ = end_ = 0;
    left_ = 0;
    return drained;
}

bool ResponseBody::Good() const { return open_ && !Broken() && !AtEnd(); }

bool ResponseBody::AtEnd() const {
    if (!open_) {
        return false;
    }
    // left_ reaches 0 while the last bytes may still wait in buffer_, so both must be used up.
    return reader_ != nullptr ? !broken_ && left_ == 0 && begin_ == end_ : stream_->eof();
}

bool ResponseBody::Broken() const {
    if (!open_) {
        return false;
    }
    // A short last read sets the stream's eof and fail bits together; testing eof first keeps a
    // normal end from counting as broken.
    return reader_ != nullptr ? broken_ : !stream_->eof() && !stream_->good();
}

std::string_view ResponseBody::Next(std::size_t limit) {
    if (!Good()) {
        return {};
    }
    return reader_ != nullptr ? NextDirect(limit) : NextFromStream(limit);
}

std::string_view ResponseBody::NextDirect(std::size_t limit) {
    if (begin_ == end_) {
        // Never asks for more than the body has left, so later bytes stay on the connection. With
        // 100000 bytes announced, the first read asks for 65536; if all arrive, left_ is 34464 and
        // a limit of 8192 yields eight pieces before the next read.
        const auto wanted = static_cast<std::streamsize>(std::min<std::int64_t>(left_, kBufferSize));
        int received = 0;
        try {
            received = reader_->ReadBody(buffer_.get(), wanted);
        } catch (const std::exception&) {
            received = 0;
        }
        // Good() has ensured that bytes are still due, so an exception, an error and a closed
        // connection all mean the body broke off.
        if (received <= 0) {
            broken_ = true;
            return {};
        }
        left_ -= received;
        begin_ = 0;
        end_ = static_cast<std::size_t>(received);
    }
    const std::size_t count = std::min(limit, end_ - begin_);
    const std::string_view piece(buffer_.get() + begin_, count);
    begin_ += count;
    return piece;
}

std::string_view ResponseBody::NextFromStream(std::size_t limit) {
    stream_->read(buffer_.get(), static_cast<std::streamsize>(std::min(limit, kBufferSize)));
    // The piece may be shorter than asked, or empty at the end of the stream; AtEnd and Broken
    // then tell why.
    return std::string_view(buffer_.get(), static_cast<std::size_t>(stream_->gcount()));
}

}  // namespace Korvane::UpdateManager
