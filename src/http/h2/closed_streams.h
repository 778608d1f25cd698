#pragma once
// Remembers how recently closed streams ended, so that a late frame on one of them can be
// told apart from a reused stream identifier and treated as RFC 9113 section 5.1 says. Only
// the most recent closings are kept: for older ones the RFC lets an endpoint stop ignoring
// frames (section 5.4.2). Not thread-safe; owned by a session.
#include <cstdint>
#include <optional>
#include <vector>

#include "http/h2/stream.h"

namespace plivand::http::h2 {

class ClosedStreams {
public:
    static constexpr std::size_t capacity = 256;

    void remember(std::uint32_t id, CloseCause cause) {
        if (entries_.size() < capacity) {  // grown on demand: idle connections stay small
            entries_.push_back({id, cause});
            return;
        }
        entries_[next_] = {id, cause};
        next_ = (next_ + 1) % capacity;
    }
    std::optional<CloseCause> find(std::uint32_t id) const {
        for (const Entry& e : entries_)
            if (e.id == id) return e.cause;
        return std::nullopt;
    }

private:
    struct Entry {
        std::uint32_t id;
        CloseCause cause;
    };
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
};

}  // namespace plivand::http::h2
