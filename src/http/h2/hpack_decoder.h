#pragma once
// The HPACK decoder (RFC 7541) for the header blocks a client sends. It keeps the dynamic table
// across blocks, so every block of a connection must pass through it in order, including
// blocks whose fields are thrown away. Not thread-safe: one decoder per connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/h2/frame.h"
#include "http/h2/hpack_primitives.h"
#include "http/h2/hpack_tables.h"

namespace plivand::http::h2 {

// Receives the decoded fields of one block, in order. The views die when the call returns.
class HeaderSink {
public:
    virtual void on_field(std::string_view name, std::string_view value) = 0;

protected:
    ~HeaderSink() = default;
};

class HpackDecoder {
public:
    // `settings_table_size` is the SETTINGS_HEADER_TABLE_SIZE we announced (or its default):
    // the largest size a dynamic table size update may ask for.
    explicit HpackDecoder(std::uint32_t settings_table_size);

    // Decodes one complete header block. On an error the decoder's state is unusable and
    // the connection must end with COMPRESSION_ERROR.
    HpackError decode(Bytes block, HeaderSink& sink);

    const DynamicTable& table() const { return table_; }

private:
    HpackError entry(std::uint32_t index, TableEntry& out) const;
    HpackError literal(Bytes block, std::size_t& pos, int prefix_bits, bool add_to_table,
                       HeaderSink& sink);

    std::uint32_t settings_table_size_;
    DynamicTable table_;
    std::string name_scratch_, value_scratch_;
};

}  // namespace plivand::http::h2
