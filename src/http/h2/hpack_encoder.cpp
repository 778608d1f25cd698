/*
 * Encodes header fields into HPACK representations, using the shortest reference the tables allow.
 * A full static or dynamic match becomes an indexed field; anything else becomes a literal that
 * reuses a matching name where one exists. set_peer_table_size only records a pending change, so
 * begin_block must open every block for that change to reach the peer ahead of any field that
 * relies on the new table.
 */
#include "http/h2/hpack_encoder.h"

#include <algorithm>

#include "http/h2/hpack_primitives.h"

namespace plivand::http::h2 {

HpackEncoder::HpackEncoder() : table_(own_limit, own_limit) {}

void HpackEncoder::set_peer_table_size(std::uint32_t size) {
    const std::uint32_t wanted = std::min(size, own_limit);
    const std::uint32_t current = update_pending_ ? final_pending_ : static_cast<std::uint32_t>(table_.max_size());
    if (wanted == current) return;
    // Keeps the smallest size asked for since the last block. With a maximum of 4096, settings of
    // 0 and then 4096 leave smallest 0 and final 4096, and begin_block emits both updates, so both
    // tables are emptied alike.
    smallest_pending_ = update_pending_ ? std::min(smallest_pending_, wanted) : std::min(current, wanted);
    final_pending_ = wanted;
    update_pending_ = true;
}

void HpackEncoder::begin_block(std::string& out) {
    if (!update_pending_) return;
    // When the size went down and up again, the decoder must see the smallest one too.
    if (smallest_pending_ < final_pending_) {
        encode_integer(out, 0x20, 5, smallest_pending_);
        table_.set_max_size(smallest_pending_);
    }
    encode_integer(out, 0x20, 5, final_pending_);
    table_.set_max_size(final_pending_);
    update_pending_ = false;
}

void HpackEncoder::add_field(std::string& out, std::string_view name, std::string_view value,
                             Indexing indexing) {
    const TableMatch in_static = find_static(name, value);
    if (in_static.value_matches) {
        encode_integer(out, 0x80, 7, in_static.index);
        return;
    }
    const TableMatch in_dynamic = table_.find(name, value);
    if (in_dynamic.value_matches) {
        // find returns a 1-based index, so this lands exactly where the decoder's entry maps it:
        // static_table_size + 1 is the newest dynamic entry.
        encode_integer(out, 0x80, 7, static_table_size + in_dynamic.index);
        return;
    }
    std::size_t name_index = in_static.index;
    if (name_index == 0 && in_dynamic.index != 0) name_index = static_table_size + in_dynamic.index;

    switch (indexing) {
    case Indexing::incremental: encode_integer(out, 0x40, 6, name_index); break;
    case Indexing::without: encode_integer(out, 0x00, 4, name_index); break;
    case Indexing::never: encode_integer(out, 0x10, 4, name_index); break;
    }
    if (name_index == 0) encode_string(out, name);
    encode_string(out, value);
    if (indexing == Indexing::incremental) table_.insert(name, value);
}

}  // namespace plivand::http::h2
