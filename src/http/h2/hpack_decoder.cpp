/*
 * Decodes HPACK header blocks one representation at a time, choosing the form from the leading
 * bits of its first byte. Each field goes to the sink, and the dynamic table is updated where a
 * literal asks for incremental indexing. decode drives the loop, literal handles the three literal
 * forms, and entry resolves an index against the static table and then the dynamic one. The first
 * error stops the block.
 */
#include "http/h2/hpack_decoder.h"

namespace plivand::http::h2 {

HpackDecoder::HpackDecoder(std::uint32_t settings_table_size)
    : settings_table_size_(settings_table_size), table_(settings_table_size, settings_table_size) {}

// Indexes 1 to static_table_size are static. Above that, static_table_size + 1 is the newest
// dynamic entry, so static_table_size + 3 gives dynamic position 2.
HpackError HpackDecoder::entry(std::uint32_t index, TableEntry& out) const {
    if (index == 0) return HpackError::bad_index;
    if (index <= static_table_size) {
        out = static_entry(index);
        return HpackError::none;
    }
    const std::size_t dynamic = index - static_table_size - 1;
    if (dynamic >= table_.count()) return HpackError::bad_index;
    out = table_.at(dynamic);
    return HpackError::none;
}

HpackError HpackDecoder::literal(Bytes block, std::size_t& pos, int prefix_bits, bool add_to_table,
                                 HeaderSink& sink) {
    std::uint32_t name_index = 0;
    if (HpackError e = decode_integer(block, pos, prefix_bits, name_index); e != HpackError::none)
        return e;
    std::string_view name;
    // A name index of 0 means the name follows as a string literal. It has its own scratch buffer,
    // so its view survives while the value is decoded into value_scratch_.
    if (name_index == 0) {
        if (HpackError e = decode_string(block, pos, name_scratch_, name); e != HpackError::none)
            return e;
    } else {
        TableEntry named;
        if (HpackError e = entry(name_index, named); e != HpackError::none) return e;
        name = named.name;
    }
    std::string_view value;
    if (HpackError e = decode_string(block, pos, value_scratch_, value); e != HpackError::none)
        return e;
    // The sink is called before insert because the name view may point into a dynamic table slot
    // that the insertion evicts and overwrites.
    sink.on_field(name, value);
    if (add_to_table) table_.insert(name, value);
    return HpackError::none;
}

HpackError HpackDecoder::decode(Bytes block, HeaderSink& sink) {
    std::size_t pos = 0;
    bool field_seen = false;
    while (pos < block.size()) {
        const std::uint8_t first = block[pos];
        HpackError e = HpackError::none;
        if (first & 0x80) {  // indexed field (section 6.1)
            std::uint32_t index = 0;
            TableEntry found;
            e = decode_integer(block, pos, 7, index);
            if (e == HpackError::none) e = entry(index, found);
            if (e == HpackError::none) sink.on_field(found.name, found.value);
            field_seen = true;
        } else if (first & 0x40) {  // literal with incremental indexing (section 6.2.1)
            e = literal(block, pos, 6, true, sink);
            field_seen = true;
        } else if (first & 0x20) {  // dynamic table size update (section 6.3)
            // It must open the block (RFC 7541 section 4.2).
            if (field_seen) return HpackError::misplaced_table_size_update;
            std::uint32_t size = 0;
            e = decode_integer(block, pos, 5, size);
            // The size may not exceed what our settings allow. A size of 0 empties the table
            // through set_max_size.
            if (e == HpackError::none && size > settings_table_size_)
                e = HpackError::table_size_too_large;
            if (e == HpackError::none) table_.set_max_size(size);
        } else {  // literal without indexing, or never indexed (sections 6.2.2, 6.2.3)
            e = literal(block, pos, 4, false, sink);
            field_seen = true;
        }
        if (e != HpackError::none) return e;
    }
    return HpackError::none;
}

}  // namespace plivand::http::h2
