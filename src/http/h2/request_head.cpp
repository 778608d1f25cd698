/*
 * Checks each decoded field of one header block as it arrives and copies the kept names and values
 * into the head's single storage string, recording where each sits as a span. on_field counts
 * every field toward the list size first, then sends it to pseudo_field or regular_field, which
 * set malformed_ instead of stopping; once the block is malformed or over the limit, later fields
 * are taken and ignored. finish gives the verdict after the block ends: too_large ahead of
 * malformed, then for a request the pseudo-header rules for CONNECT or other methods, and the Host
 * field fills a missing authority before the head is moved out.
 */
#include "http/h2/request_head.h"

#include <array>

#include "http/h2/hpack_tables.h"

namespace plivand::http::h2 {

namespace {

// ASCII-only lowering, independent of locale; every other byte passes unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// RFC 9113 section 8.2.1: no controls, space, uppercase, DEL or non-ASCII, and no colon
// outside the pseudo-header prefix.
bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    // Bytes are read as unsigned, so non-ASCII bytes compare as 0x80 and above and fall to the
    // 0x7f test; a name with a leading colon never gets here, since on_field sends it to
    // pseudo_field.
    for (unsigned char c : name)
        if (c <= 0x20 || (c >= 'A' && c <= 'Z') || c >= 0x7f || c == ':') return false;
    return true;
}

bool valid_value(std::string_view value) {
    for (char c : value)
        if (c == '\0' || c == '\n' || c == '\r') return false;
    // An empty value is allowed; otherwise only its first and last characters may not be space or
    // tab, and inner ones may.
    if (value.empty()) return true;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !blank(value.front()) && !blank(value.back());
}

// RFC 9113 section 8.2.2.
bool connection_specific(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {
        "connection", "proxy-connection", "keep-alive", "transfer-encoding", "upgrade"};
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
    // At most 19 digits keeps v * 10 + digit below the uint64 maximum (the largest is 10^19 - 1).
    // Signs and spaces are refused, and leading zeros are kept, so "007" reads as 7.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

}  // namespace

RequestHeadBuilder::RequestHeadBuilder(Kind kind, std::uint64_t max_list_size)
    : kind_(kind), max_list_size_(max_list_size) {}

// Spans are returned instead of views because a later append may reallocate storage and move every
// earlier text.
TextSpan RequestHeadBuilder::store(std::string_view text) {
    const TextSpan span{static_cast<std::uint32_t>(head_.storage.size()),
                        static_cast<std::uint32_t>(text.size())};
    head_.storage.append(text);
    return span;
}

void RequestHeadBuilder::on_field(std::string_view name, std::string_view value) {
    // Counted before any check, so rejected and ignored fields still weigh: "host: a.b" adds 4 + 3
    // + 32 = 39.
    list_size_ += name.size() + value.size() + entry_overhead;
    // Past the limit the block is still decoded (the table must stay in step) but not kept.
    if (list_size_ > max_list_size_ || malformed_) return;
    if (!valid_value(value)) {
        malformed_ = true;
        return;
    }
    // An empty name goes to regular_field, where valid_name refuses it.
    if (!name.empty() && name.front() == ':')
        pseudo_field(name, value);
    else
        regular_field(name, value);
}

void RequestHeadBuilder::pseudo_field(std::string_view name, std::string_view value) {
    // RFC 9113 section 8.3: request pseudo-headers only, each once, before regular fields,
    // never in trailers.
    Pseudo which;
    if (name == ":method") which = Pseudo::method;
    else if (name == ":scheme") which = Pseudo::scheme;
    else if (name == ":path") which = Pseudo::path;
    else if (name == ":authority") which = Pseudo::authority;
    else {
        malformed_ = true;
        return;
    }
    bool& seen = seen_[static_cast<int>(which)];
    if (kind_ == Kind::trailers || regular_seen_ || seen) {
        malformed_ = true;
        return;
    }
    seen = true;
    const TextSpan span = store(value);
    switch (which) {
    case Pseudo::method: head_.method = span; break;
    case Pseudo::scheme: head_.scheme = span; break;
    case Pseudo::path: head_.path = span; break;
    case Pseudo::authority: head_.authority = span; break;
    case Pseudo::count: break;
    }
}

void RequestHeadBuilder::regular_field(std::string_view name, std::string_view value) {
    regular_seen_ = true;
    // TE is allowed only with the exact, case-sensitive value "trailers".
    if (!valid_name(name) || connection_specific(name) || (name == "te" && value != "trailers")) {
        malformed_ = true;
        return;
    }
    if (kind_ == Kind::trailers) return;  // checked, then dropped: the handler never sees trailers
    if (name == "content-length") {
        const std::optional<std::uint64_t> length = parse_length(value);
        // A repeated content-length passes only when it parses to the same number: "10" then "010"
        // both give 10 and agree.
        if (!length || (head_.content_length && *head_.content_length != *length)) {
            malformed_ = true;
            return;
        }
        head_.content_length = length;
    }
    // Matched without regard to case; the field itself is still stored and passed on like any
    // other.
    if (name == "expect" && same_ignoring_case(value, "100-continue")) head_.expects_continue = true;
    const StoredField field{store(name), store(value)};
    if (name == "host") {
        if (host_) {  // two Host fields cannot name one authority
            malformed_ = true;
            return;
        }
        host_ = field.value;
    }
    head_.fields.push_back(field);
}

HeadVerdict RequestHeadBuilder::finish(RequestHead& out) {
    // An oversized list reports too_large even when it was malformed as well.
    if (list_size_ > max_list_size_) return HeadVerdict::too_large;
    if (malformed_) return HeadVerdict::malformed;
    // Trailers leave `out` untouched; their fields were only checked.
    if (kind_ == Kind::trailers) return HeadVerdict::ok;

    const auto seen = [this](Pseudo p) { return seen_[static_cast<int>(p)]; };
    if (!seen(Pseudo::method) || head_.method.size == 0) return HeadVerdict::malformed;
    // The method is compared case-sensitively.
    if (head_.text(head_.method) == "CONNECT") {
        // RFC 9113 section 8.5: only :method and :authority.
        if (seen(Pseudo::scheme) || seen(Pseudo::path) || !seen(Pseudo::authority))
            return HeadVerdict::malformed;
    } else {
        // RFC 9113 section 8.3.1: exactly one non-empty :scheme and :path.
        if (!seen(Pseudo::scheme) || !seen(Pseudo::path) || head_.path.size == 0 ||
            head_.scheme.size == 0)
            return HeadVerdict::malformed;
        const std::string_view scheme = head_.text(head_.scheme);
        if (scheme == "http" || scheme == "https") {
            // The authority is mandatory for these schemes and carries no userinfo; a Host
            // field naming another authority makes the request ambiguous
            // (RFC 9110 section 4.2.1: never an empty host.)
            const std::optional<TextSpan> named = head_.authority ? head_.authority : host_;
            if (!named || named->size == 0) return HeadVerdict::malformed;
            if (head_.authority) {
                const std::string_view authority = head_.text(*head_.authority);
                if (authority.find('@') != std::string_view::npos) return HeadVerdict::malformed;
                // Host must equal the whole authority text, port included, ignoring only ASCII
                // case.
                if (host_ && !same_ignoring_case(authority, head_.text(*host_)))
                    return HeadVerdict::malformed;
            }
        }
    }
    // For CONNECT and for schemes other than http and https too, a Host field stands in for a
    // missing :authority.
    if (!head_.authority) head_.authority = host_;
    out = std::move(head_);
    return HeadVerdict::ok;
}

}  // namespace plivand::http::h2
