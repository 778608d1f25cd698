/*
 * Holds the HPACK static table and the dynamic table. The dynamic table is a first-in, first-out
 * list of header entries, kept in a ring of slots under a byte budget. Entries are numbered from
 * the newest (0) to the oldest (count_ - 1), which is how evict_oldest and grow treat them. insert
 * evicts from the oldest end until the new entry fits, and set_max_size evicts until the table
 * fits the new budget. Lookups return 1-based indexes, with 0 meaning no match.
 */
#include "http/h2/hpack_tables.h"

#include <algorithm>
#include <cassert>

namespace plivand::http::h2 {

namespace {

// RFC 7541 Appendix A.
constexpr TableEntry static_table[static_table_size] = {
    {":authority", ""},
    {":method", "GET"},
    {":method", "POST"},
    {":path", "/"},
    {":path", "/index.html"},
    {":scheme", "http"},
    {":scheme", "https"},
    {":status", "200"},
    {":status", "204"},
    {":status", "206"},
    {":status", "304"},
    {":status", "400"},
    {":status", "404"},
    {":status", "500"},
    {"accept-charset", ""},
    {"accept-encoding", "gzip, deflate"},
    {"accept-language", ""},
    {"accept-ranges", ""},
    {"accept", ""},
    {"access-control-allow-origin", ""},
    {"age", ""},
    {"allow", ""},
    {"authorization", ""},
    {"cache-control", ""},
    {"content-disposition", ""},
    {"content-encoding", ""},
    {"content-language", ""},
    {"content-length", ""},
    {"content-location", ""},
    {"content-range", ""},
    {"content-type", ""},
    {"cookie", ""},
    {"date", ""},
    {"etag", ""},
    {"expect", ""},
    {"expires", ""},
    {"from", ""},
    {"host", ""},
    {"if-match", ""},
    {"if-modified-since", ""},
    {"if-none-match", ""},
    {"if-range", ""},
    {"if-unmodified-since", ""},
    {"last-modified", ""},
    {"link", ""},
    {"location", ""},
    {"max-forwards", ""},
    {"proxy-authenticate", ""},
    {"proxy-authorization", ""},
    {"range", ""},
    {"referer", ""},
    {"refresh", ""},
    {"retry-after", ""},
    {"server", ""},
    {"set-cookie", ""},
    {"strict-transport-security", ""},
    {"transfer-encoding", ""},
    {"user-agent", ""},
    {"vary", ""},
    {"via", ""},
    {"www-authenticate", ""},
};

}  // namespace

TableEntry static_entry(std::size_t index) {
    assert(index >= 1 && index <= static_table_size);
    return static_table[index - 1];
}

TableMatch find_static(std::string_view name, std::string_view value) {
    TableMatch match;
    for (std::size_t i = 0; i < static_table_size; ++i) {
        if (static_table[i].name != name) continue;
        // An exact match returns at once. Otherwise, the first entry with this name is kept as a
        // name-only match.
        if (static_table[i].value == value) return {i + 1, true};
        if (match.index == 0) match.index = i + 1;
    }
    return match;
}

DynamicTable::DynamicTable(std::size_t max_size, std::size_t capacity_limit)
    : max_size_(max_size), capacity_limit_(capacity_limit) {
    assert(max_size <= capacity_limit);
}

TableEntry DynamicTable::at(std::size_t i) const {
    assert(i < count_);
    const Slot& slot = slots_[slot_of(i)];
    return {slot.name, slot.value};
}

void DynamicTable::evict_oldest() {
    Slot& oldest = slots_[slot_of(count_ - 1)];
    // Only the size accounting changes here. The slot's strings stay in place and are overwritten
    // when the ring reuses the slot.
    size_ -= oldest.name.size() + oldest.value.size() + entry_overhead;
    --count_;
}

void DynamicTable::grow() {
    // Slots are added as entries arrive, so that an idle connection's tables cost nothing.
    const std::size_t most = capacity_limit_ / entry_overhead + 1;
    std::vector<Slot> bigger(std::min(most, std::max<std::size_t>(8, slots_.size() * 2)));
    // Copies the entries oldest-first into slots 0 to count_ - 1, so the newest entry ends up at
    // count_ - 1.
    for (std::size_t i = 0; i < count_; ++i) bigger[count_ - 1 - i] = std::move(slots_[slot_of(i)]);
    slots_ = std::move(bigger);
    // In an empty table, newest_ points at the last slot, so the next insert wraps around to slot
    // 0.
    newest_ = count_ == 0 ? slots_.size() - 1 : count_ - 1;
}

void DynamicTable::insert(std::string_view name, std::string_view value) {
    const std::size_t entry_size = name.size() + value.size() + entry_overhead;
    // An entry larger than the whole budget empties the table and is not added.
    if (entry_size > max_size_) {
        while (count_ > 0) evict_oldest();
        return;
    }
    // Eviction may reuse the storage the views point into.
    name_copy_.assign(name);
    value_copy_.assign(value);
    while (size_ + entry_size > max_size_) evict_oldest();
    // Eviction runs first, so the ring grows only when the budget still has room but every slot is
    // in use.
    if (count_ == slots_.size()) grow();
    newest_ = (newest_ + 1) % slots_.size();
    slots_[newest_].name.assign(name_copy_);
    slots_[newest_].value.assign(value_copy_);
    ++count_;
    size_ += entry_size;
}

void DynamicTable::set_max_size(std::size_t max_size) {
    assert(max_size <= capacity_limit_);
    // A new maximum of 0 empties the table.
    max_size_ = max_size;
    while (size_ > max_size_) evict_oldest();
}

TableMatch DynamicTable::find(std::string_view name, std::string_view value) const {
    TableMatch match;
    for (std::size_t i = 0; i < count_; ++i) {
        const Slot& slot = slots_[slot_of(i)];
        if (slot.name != name) continue;
        if (slot.value == value) return {i + 1, true};
        if (match.index == 0) match.index = i + 1;
    }
    return match;
}

}  // namespace plivand::http::h2
