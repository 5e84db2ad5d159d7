/*
 * Takes one HTTP response apart by hand, with head lines, chunk framing and body bytes all drawn
 * from the same buffer. ReadHead must come first: it resets the state, collects the head, lets the
 * library parse it and has StartBody choose how the body is delimited. Next then hands out pieces
 * by that choice, refilling the buffer only once it is empty, and Close decides whether the
 * connection can be used again. Body bytes that arrived together with the head stay in the buffer
 * between begin_ and end_ and are served first. Network errors leave ReadHead as exceptions, but
 * during the body they only mark it broken.
 */
#include "ResponseReader.h"

#include "web/InputLimits.h"
#include "web/ResponseHeaders.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Interim answers (100 Continue and the like) skipped before the final one.
constexpr int kMaxInterimHeads = 8;

// The value of a chunk-size line ("1a2b", optionally followed by ";extension"), or
// nothing when it is not one.
std::optional<std::int64_t> ChunkSize(const std::string& line) {
    const std::size_t end = std::min(line.find(';'), line.size());
    const std::string digits = Poco::trim(line.substr(0, end));
    // Fifteen hex digits are 60 bits, so the sum below cannot overflow a signed 64-bit value.
    // Leading zeros count towards the fifteen.
    if (digits.empty() || digits.size() > 15) {
        return std::nullopt;
    }
    std::int64_t size = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // "1a2b" runs through 1, 26 and 418 to 6699.
        size = size * 16 + digit;
    }
    return size;
}

// Whether `line` is a status line this reader accepts: "HTTP/1.0" or "HTTP/1.1", a
// blank, a three-digit status from 100 to 599, and an optional reason after a blank.
// The library keeps a status in a type that holds no code above 511: a 512 to 599 is
// written as 500, which every caller treats alike.
bool UsableStatusLine(std::string& line) {
    // The version and its blank take nine characters, so the status sits at positions 9 to 11 and
    // a line without a reason is exactly 12 long.
    const std::string version = line.substr(0, 9);
    if ((version != "HTTP/1.0 " && version != "HTTP/1.1 ") || line.size() < 12 ||
        (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return false;
        }
        status = status * 10 + (line[i] - '0');
    }
    if (status < 100 || status > 599) {
        return false;
    }
    if (status > 511) {
        line.replace(9, 3, "500");
    }
    return true;
}

}  // namespace

ResponseReader::ResponseReader() : buffer_(new char[kBufferSize]) {}

// Overwrites the buffer from its start, so it may be called only when begin_ equals end_, and it
// invalidates views handed out earlier. A false return means that the peer closed (closed_) or the
// gate ended the request (stoppedBy_); other failures leave as exceptions.
bool ResponseReader::Fill(std::size_t wanted) {
    begin_ = end_ = 0;
    if (closed_) {
        return false;
    }
    if (gate_ != nullptr) {
        if (const char* reason = gate_->BeforeRead()) {
            stoppedBy_ = reason;
            return false;
        }
    }
    std::size_t received = 0;
    try {
        received = connection_->Read(buffer_.get(), std::min(wanted, kBufferSize));
    } catch (const Poco::TimeoutException&) {
        // The gate cuts a read's wait to what its rules leave: a time-out then is theirs.
        const char* reason = gate_ != nullptr ? gate_->BeforeRead() : nullptr;
        // With no reason from the gate the time-out is a real network one and goes on to the
        // caller.
        if (reason == nullptr) {
            throw;
        }
        stoppedBy_ = reason;
        return false;
    }
    if (received == 0) {
        closed_ = true;
        return false;
    }
    end_ = received;
    if (gate_ != nullptr) {
        gate_->Received(end_);
    }
    return true;
}

// Joins a line from as many reads as it takes and consumes its line break. When the connection
// closes midway, the part already read stays in `line`, which lets ReadHead tell a silent close
// from a truncated head.
ResponseReader::LineOutcome ResponseReader::ReadLine(std::string& line, std::size_t limit) {
    line.clear();
    for (;;) {
        if (begin_ == end_ && !Fill(kBufferSize)) {
            return stoppedBy_ != nullptr ? LineOutcome::Stopped : LineOutcome::Closed;
        }
        const char* start = buffer_.get() + begin_;
        const char* stop = buffer_.get() + end_;
        const char* newline = std::find(start, stop, '\n');
        const std::size_t count = static_cast<std::size_t>(newline - start);
        // The count includes a CR before the LF, so a limit of 1 still lets the bare line break
        // "\r\n" through.
        if (line.size() + count > limit) {
            return LineOutcome::TooLong;
        }
        line.append(start, count);
        if (newline != stop) {
            begin_ += count + 1;
            // Tested on the joined line, not on the buffer, because the CR may have come with an
            // earlier read than its LF.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return LineOutcome::Line;
        }
        begin_ = end_;
    }
}

// Each round of the outer loop reads one head; an interim one starts another round, so eight of
// them may precede the final head and a ninth makes the answer malformed.
ResponseReader::HeadOutcome ResponseReader::ReadHead(Connection& connection, ReadGate* gate,
                                                     Poco::Net::HTTPResponse& response) {
    connection_ = &connection;
    gate_ = gate;
    reason_.clear();
    stoppedBy_ = nullptr;
    closed_ = false;
    open_ = broken_ = ended_ = false;
    begin_ = end_ = 0;
    for (int heads = 0; heads <= kMaxInterimHeads; ++heads) {
        std::string head;
        std::size_t lines = 0;
        for (std::string line;;) {
            // A reset before the answer's first byte counts as a close there.
            const bool first = heads == 0 && lines == 0;
            // Starts as Closed so that a reset swallowed below is handled by the same test as a
            // close before the first byte.
            LineOutcome outcome = LineOutcome::Closed;
            try {
                outcome = ReadLine(line, kHeaderLineLimit);
            } catch (const Poco::Net::ConnectionResetException&) {
                if (!first || !line.empty()) {
                    throw;
                }
            }
            if (outcome == LineOutcome::Closed && first && line.empty()) {
                return HeadOutcome::Unanswered;
            }
            if (outcome == LineOutcome::Stopped) {
                reason_ = stoppedBy_;
                return HeadOutcome::Stopped;
            }
            if (outcome == LineOutcome::Closed) {
                return HeadOutcome::Closed;
            }
            // The status line, the fields and one stray empty line before them.
            if (outcome == LineOutcome::TooLong || ++lines > kHeaderFieldLimit + 2 ||
                head.size() + line.size() + 2 > kHeadLimit) {
                reason_ = "response head too large";
                return HeadOutcome::Malformed;
            }
            if (line.empty() && lines == 1) {
                continue;
            }
            // Every line gets CR LF again, whatever ended it on the wire, and the final empty line
            // is added too, so the library sees a complete head in one form.
            head += line + "\r\n";
            if (line.empty()) {
                break;
            }
        }
        const std::size_t statusEnd = head.find("\r\n");
        std::string statusLine = head.substr(0, statusEnd);
        if (!UsableStatusLine(statusLine)) {
            reason_ = "status line \"" + head.substr(0, std::min<std::size_t>(statusEnd, 200)) + "\"";
            return HeadOutcome::Malformed;
        }
        head.replace(0, statusEnd, statusLine);
        // Drops the fields of an interim head parsed in an earlier round, which would otherwise
        // mix with those of this one.
        response.clear();
        try {
            std::istringstream text(head);
            response.read(text);
        } catch (const Poco::Exception& error) {
            reason_ = "unreadable response head (" + error.message() + ")";
            return HeadOutcome::Malformed;
        }
        const int status = response.getStatus();
        // A 101 is not skipped: no further HTTP head has to follow it. StartBody then refuses it
        // as a status below 200.
        if (status >= 100 && status < 200 && status != 101) {
            continue;
        }
        reason_ = StartBody(response);
        return reason_.empty() ? HeadOutcome::Read : HeadOutcome::Malformed;
    }
    reason_ = "too many interim responses";
    return HeadOutcome::Malformed;
}

// Checks everything first and sets the body's state only once nothing can be refused any more, so
// a malformed answer never becomes open.
std::string ResponseReader::StartBody(const Poco::Net::HTTPResponse& response) {
    const int status = response.getStatus();
    if (status < 200 || status > 999) {
        return "status " + std::to_string(status);
    }
    std::optional<std::int64_t> length;
    // The library keeps fields of the same name next to each other, so the loop can end at the
    // first other name. Two fields of 10 pass, while 10 and 12 are refused.
    for (auto field = response.find("Content-Length"); field != response.end(); ++field) {
        if (Poco::icompare(field->first, "Content-Length") != 0) {
            break;
        }
        const std::string& text = field->second;
        // DecimalNumber alone would accept surrounding blanks.
        const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        const std::optional<std::int64_t> value = digitsOnly ? DecimalNumber(text) : std::nullopt;
        if (!value || (length && *length != *value)) {
            return "Content-Length \"" + text + "\"";
        }
        length = value;
    }
    const bool hasCoding = response.has("Transfer-Encoding");
    // Chunking together with a length would give two different answers to where the body ends.
    if (hasCoding && (Poco::icompare(Poco::trim(response.get("Transfer-Encoding")), "chunked") != 0 || length)) {
        return "Transfer-Encoding \"" + response.get("Transfer-Encoding") + "\"" +
               (length ? " with Content-Length" : "");
    }

    keepAlive_ = response.getKeepAlive();
    length_ = -1;
    chunkStep_ = ChunkStep::Size;
    trailerBytes_ = trailerLines_ = 0;
    // A 204 or 304 has no body whatever its fields say, so this test comes before the others, and
    // length_ stays -1 even if a length was sent.
    if (status == Poco::Net::HTTPResponse::HTTP_NO_CONTENT || status == Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED) {
        framing_ = Framing::None;
    } else if (hasCoding) {
        framing_ = Framing::Chunked;
    } else if (length) {
        framing_ = Framing::Length;
        length_ = *length;
    } else {
        // Here the close is the only end mark, so the connection cannot outlive the body.
        framing_ = Framing::UntilClose;
        keepAlive_ = false;
    }
    open_ = true;
    left_ = framing_ == Framing::Length ? length_ : 0;
    // A body of length zero is over at once, whereas a chunked one still has its closing zero
    // chunk to read.
    ended_ = framing_ == Framing::None || (framing_ == Framing::Length && length_ == 0);
    // Bytes that came with the head beyond a fixed-length body belong to no answer.
    if (framing_ == Framing::Length && static_cast<std::uint64_t>(end_ - begin_) > static_cast<std::uint64_t>(left_)) {
        end_ = begin_ + static_cast<std::size_t>(left_);
        keepAlive_ = false;
    }
    if (framing_ == Framing::None && begin_ != end_) {
        keepAlive_ = false;
    }
    return "";
}

bool ResponseReader::Close() {
    // An open body allows reuse only when it was read to its end with nothing left in the buffer;
    // leftover bytes would be taken for the start of the next answer.
    const bool reusable = !open_ || (ended_ && !broken_ && keepAlive_ && begin_ == end_ && !closed_);
    open_ = false;
    connection_ = nullptr;
    gate_ = nullptr;
    begin_ = end_ = 0;
    left_ = 0;
    return reusable;
}

// Leaves open_ set, because Broken() reports true only for an open body. Buffered bytes are
// dropped, since their place in the body is no longer known.
void ResponseReader::Break() {
    broken_ = true;
    begin_ = end_ = 0;
}

std::string_view ResponseReader::Take(std::size_t limit) {
    const std::size_t count = std::min(limit, end_ - begin_);
    const std::string_view piece(buffer_.get() + begin_, count);
    begin_ += count;
    return piece;
}

// Keeps a piece inside the current body or chunk: with left_ at 10, 100 bytes buffered and a limit
// of 64 it takes 10, and the other 90 wait as framing or later data.
std::string_view ResponseReader::TakeOfWhatIsLeft(std::size_t limit) {
    const std::string_view piece =
        Take(static_cast<std::uint64_t>(left_) < limit ? static_cast<std::size_t>(left_) : limit);
    left_ -= static_cast<std::int64_t>(piece.size());
    return piece;
}

// For a limit above zero, an empty piece means that the body has ended or broken, and AtEnd() and
// Broken() tell which.
std::string_view ResponseReader::Next(std::size_t limit) {
    if (!Good() || limit == 0) {
        return {};
    }
    try {
        switch (framing_) {
        case Framing::None:
            return {};
        case Framing::Length:
            if (begin_ == end_) {
                // Asks for no more than the body still lacks, so nothing beyond its end is taken
                // off the connection. A close here comes too early and breaks the body.
                if (!Fill(static_cast<std::size_t>(std::min<std::int64_t>(left_, kBufferSize)))) {
                    Break();
                    return {};
                }
            }
            {
                const std::string_view piece = TakeOfWhatIsLeft(limit);
                ended_ = left_ == 0;
                return piece;
            }
        case Framing::UntilClose:
            if (begin_ == end_ && !Fill(kBufferSize)) {
                // Fill fails both for a close and for a stop by the gate; only the close is this
                // body's regular end.
                if (stoppedBy_ != nullptr) {
                    Break();
                } else {
                    ended_ = true;
                }
                return {};
            }
            return Take(limit);
        case Framing::Chunked:
            return NextChunked(limit);
        }
    } catch (const std::exception&) {
        Break();
    }
    return {};
}

// Walks Size, Data and DataEnd for each chunk, then Trailers, with the step kept between calls.
// For "5\r\nhello\r\n0\r\n\r\n" the first call returns "hello"; the second reads the line break,
// the zero size and the empty trailer line, sets ended_ and returns nothing.
std::string_view ResponseReader::NextChunked(std::size_t limit) {
    std::string line;
    for (;;) {
        switch (chunkStep_) {
        case ChunkStep::Size: {
            if (ReadLine(line, kHeaderLineLimit) != LineOutcome::Line) {
                Break();
                return {};
            }
            const std::optional<std::int64_t> size = ChunkSize(line);
            if (!size) {
                Break();
                return {};
            }
            left_ = *size;
            chunkStep_ = left_ == 0 ? ChunkStep::Trailers : ChunkStep::Data;
            break;
        }
        case ChunkStep::Data: {
            // Unlike a body of fixed length this may read past the chunk, because more framing has
            // to follow; left_ keeps the surplus out of the piece.
            if (begin_ == end_ && !Fill(kBufferSize)) {
                Break();
                return {};
            }
            const std::string_view piece = TakeOfWhatIsLeft(limit);
            if (left_ == 0) {
                chunkStep_ = ChunkStep::DataEnd;
            }
            // Returns at once instead of reading on, since another Fill would overwrite the bytes
            // the view points to. A chunk larger than the buffer stays in this step over several
            // calls.
            return piece;
        }
        case ChunkStep::DataEnd:
            // The line break that ends a chunk's data: CR LF, or LF alone.
            if (ReadLine(line, 1) != LineOutcome::Line || !line.empty()) {
                Break();
                return {};
            }
            chunkStep_ = ChunkStep::Size;
            break;
        case ChunkStep::Trailers:
            // Trailer lines are counted and thrown away. The extra line allowed is the empty one
            // that ends them, and the 2 added to each size stands for its line break.
            if (ReadLine(line, kHeaderLineLimit) != LineOutcome::Line || ++trailerLines_ > kHeaderFieldLimit + 1 ||
                (trailerBytes_ += line.size() + 2) > kHeadLimit) {
                Break();
                return {};
            }
            if (line.empty()) {
                ended_ = true;
                return {};
            }
            break;
        }
    }
}

}  // namespace Korvane::UpdateManager
