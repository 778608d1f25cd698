#pragma once
// Turns the decoded fields of a request's header block (or of its trailers) into a request
// head, checking them against RFC 9113 section 8: field names and values (8.2.1), connection-
// specific fields and TE (8.2.2), pseudo-header fields (8.3), and the header list size limit.
// Pure; one builder per header block.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/h2/hpack_decoder.h"

namespace plivand::http::h2 {

// Where a text sits in RequestHead::storage.
struct TextSpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

struct StoredField {
    TextSpan name;
    TextSpan value;
};

struct RequestHead {
    std::string storage;              // every name and value, back to back
    std::vector<StoredField> fields;  // the regular fields, in order
    TextSpan method, scheme, path;
    std::optional<TextSpan> authority;  // :authority, or else the Host field
    std::optional<std::uint64_t> content_length;
    bool expects_continue = false;      // "expect: 100-continue"

    std::string_view text(TextSpan span) const { return {storage.data() + span.at, span.size}; }
};

enum class HeadVerdict {
    ok,
    malformed,  // a stream error of type PROTOCOL_ERROR (RFC 9113 section 8.1.1)
    too_large,  // the header list exceeds the limit: answered with 431
};

class RequestHeadBuilder final : public HeaderSink {
public:
    enum class Kind { request, trailers };
    RequestHeadBuilder(Kind kind, std::uint64_t max_list_size);

    void on_field(std::string_view name, std::string_view value) override;
    // The verdict on the whole block; for an ok request, moves the head out.
    HeadVerdict finish(RequestHead& out);

private:
    enum class Pseudo { method, scheme, path, authority, count };
    void regular_field(std::string_view name, std::string_view value);
    void pseudo_field(std::string_view name, std::string_view value);
    TextSpan store(std::string_view text);

    Kind kind_;
    std::uint64_t max_list_size_;
    std::uint64_t list_size_ = 0;
    bool malformed_ = false;
    bool regular_seen_ = false;
    bool seen_[static_cast<int>(Pseudo::count)] = {};
    std::optional<TextSpan> host_;
    RequestHead head_;
};

}  // namespace plivand::http::h2
