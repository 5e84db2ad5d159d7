#pragma once

#include "CreateSession.h"

#include <Poco/Net/HTTPResponse.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string_view>

namespace Korvane::UpdateManager {

// The body of the response a web client is reading. A body of announced length
// without transfer coding is read straight from the connection in pieces of up to
// 64 KiB, never past its announced end; any other body through the library's
// response stream. A body that ends before its announced length counts as broken,
// not as ended. Used by one thread at a time.
class ResponseBody {
public:
    ResponseBody();

    // Starts on the body of `response`, just received on `session`; `stream` is the
    // body stream the session returned for it. `reader` is the session's direct
    // reader, or null when it has none.
    void Open(std::istream& stream, const Poco::Net::HTTPResponse& response, BodyReader* reader);
    // Forgets the body. Returns false when bytes of it may still wait on the
    // connection, which then cannot carry another request.
    bool Close();

    bool IsOpen() const { return open_; }
    // Neither ended nor broken: more bytes may come.
    bool Good() const;
    // Read to its announced (or, without one, its actual) end.
    bool AtEnd() const;
    // The connection failed, or closed before the announced end.
    bool Broken() const;

    // The next bytes of the body, at most `limit`; empty when it has ended or broke.
    // The view stays valid until the next call.
    std::string_view Next(std::size_t limit);

private:
    std::string_view NextDirect(std::size_t limit);
    std::string_view NextFromStream(std::size_t limit);

    std::unique_ptr<char[]> buffer_;
    std::istream* stream_ = nullptr;
    BodyReader* reader_ = nullptr;  // set while the body is read directly
    bool open_ = false;
    bool broken_ = false;
    std::int64_t left_ = 0;  // direct reading: bytes still on the connection
    std::size_t begin_ = 0;  // direct reading: unread bytes in buffer_
    std::size_t end_ = 0;
};

}  // namespace Korvane::UpdateManager
