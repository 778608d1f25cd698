#pragma once
// The HPACK encoder (RFC 7541) for the header blocks of our answers. It honours the peer's
// SETTINGS_HEADER_TABLE_SIZE: its dynamic table never exceeds that (nor 4096 bytes), and a
// change is announced with dynamic table size updates at the start of the next block
// (section 4.2). Blocks must be sent in the order they were encoded. Not thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/h2/hpack_tables.h"

namespace plivand::http::h2 {

class HpackEncoder {
public:
    enum class Indexing { incremental, without, never };

    HpackEncoder();

    // The value of the peer's SETTINGS_HEADER_TABLE_SIZE, each time a SETTINGS frame carries it.
    void set_peer_table_size(std::uint32_t size);

    // Starts a header block in `out` (emitting any pending table size updates).
    void begin_block(std::string& out);
    void add_field(std::string& out, std::string_view name, std::string_view value,
                   Indexing indexing = Indexing::incremental);

    const DynamicTable& table() const { return table_; }

private:
    static constexpr std::uint32_t own_limit = 4096;

    DynamicTable table_;
    bool update_pending_ = false;
    std::uint32_t smallest_pending_ = 0;
    std::uint32_t final_pending_ = 0;
};

}  // namespace plivand::http::h2
