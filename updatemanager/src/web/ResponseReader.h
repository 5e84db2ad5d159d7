#pragma once

#include "CreateSession.h"

#include <Poco/Net/HTTPResponse.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// Asked by a ResponseReader before and after each read from the connection: how long
// the read may wait and whether the request must end, and what arrived.
class ReadGate {
public:
    virtual ~ReadGate() = default;
    // Null when the next read may go ahead (after setting how long it may wait), else
    // why the request must end now ("deadline passed", "too slow").
    virtual const char* BeforeRead() = 0;
    // `bytes` arrived from the connection: head, framing and body alike.
    virtual void Received(std::size_t bytes) = 0;
};

// Reads one HTTP/1.1 response, its head and its body, straight from a connection and
// through one 64 KiB buffer, with every read bounded by what is left of that buffer.
// What the server sends is read strictly: a head of at most 64 KiB in lines of at most
// 8 KiB; one Content-Length of digits only (repeats must agree), or
// "Transfer-Encoding: chunked" without Content-Length, else the answer is malformed;
// chunk-size lines and trailers are capped like header lines. A body of announced
// length is never read past its end; one without length or chunking runs until the
// peer closes. A body that ends before its announced end, or whose chunking is
// malformed, counts as broken, not as ended. Used by one thread at a time.
class ResponseReader {
public:
    enum class HeadOutcome {
        Read,       // a final response head; its body can be read
        Malformed,  // not a response head this reader accepts (Reason() says why)
        Closed,     // the peer closed before the head was whole
        Unanswered, // the peer closed (or reset) the connection before sending a byte
        Stopped     // the gate ended the request (Reason() says why)
    };

    ResponseReader();

    // Reads the head of the response to the request just sent on `connection`,
    // skipping interim (1xx) heads, into `response`, and prepares its body for
    // reading. `gate` may be null. The library's network exceptions (time-out, reset
    // after the first byte, TLS errors) leave it.
    HeadOutcome ReadHead(Connection& connection, ReadGate* gate, Poco::Net::HTTPResponse& response);
    // Why the head was malformed or the request stopped; "" otherwise.
    const std::string& Reason() const { return reason_; }

    // The body's announced length; -1 when it has none (chunked, or until close).
    std::int64_t Length() const { return length_; }

    // Forgets the body. Returns true when the connection may carry another request:
    // the body was read to its end, nothing followed it, and the server keeps the
    // connection open.
    bool Close();

    bool IsOpen() const { return open_; }
    // Neither ended nor broken: more bytes may come.
    bool Good() const { return open_ && !broken_ && !ended_; }
    // Read to its announced (or, without one, its actual) end.
    bool AtEnd() const { return open_ && ended_; }
    // The connection failed, closed before the announced end, the chunking was
    // malformed or the gate stopped the request.
    bool Broken() const { return open_ && broken_; }
    // Why the gate stopped the request while the body was read; null otherwise.
    const char* StoppedBy() const { return stoppedBy_; }

    // The next bytes of the body, at most `limit`; empty when it has ended or broke.
    // The view stays valid until the next call.
    std::string_view Next(std::size_t limit);

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailers };
    enum class LineOutcome { Line, TooLong, Closed, Stopped };

    // Reads more bytes into the empty buffer, at most `wanted`; false when none came
    // (closed, stopped or failed, as recorded).
    bool Fill(std::size_t wanted);
    LineOutcome ReadLine(std::string& line, std::size_t limit);
    // The head's framing checked; "" when it is readable, else why not.
    std::string StartBody(const Poco::Net::HTTPResponse& response);
    std::string_view NextChunked(std::size_t limit);
    // At most `limit` buffered bytes, and no more than left_ of the body or chunk,
    // which shrinks by what is taken.
    std::string_view Take(std::size_t limit);
    std::string_view TakeOfWhatIsLeft(std::size_t limit);
    void Break();

    std::unique_ptr<char[]> buffer_;
    Connection* connection_ = nullptr;
    ReadGate* gate_ = nullptr;
    std::string reason_;
    const char* stoppedBy_ = nullptr;
    bool closed_ = false;  // the peer closed the connection
    bool open_ = false;
    bool broken_ = false;
    bool ended_ = false;
    bool keepAlive_ = false;
    Framing framing_ = Framing::None;
    ChunkStep chunkStep_ = ChunkStep::Size;
    std::int64_t length_ = -1;
    std::int64_t left_ = 0;  // bytes of the body (or of the current chunk) not yet taken
    std::size_t trailerBytes_ = 0;
    std::size_t trailerLines_ = 0;
    std::size_t begin_ = 0;  // unread bytes in buffer_
    std::size_t end_ = 0;
};

}  // namespace Korvane::UpdateManager
