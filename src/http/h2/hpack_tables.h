#pragma once
// HPACK's indexing tables (RFC 7541 section 2.3 and Appendix A): the static table and one
// dynamic table with its size accounting and eviction (section 4). Index 1 is the first static
// entry; dynamic entries follow from static_table_size + 1, newest first. Not thread-safe: one
// table per decoder or encoder.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivand::http::h2 {

struct TableEntry {
    std::string_view name;
    std::string_view value;
};

inline constexpr std::size_t static_table_size = 61;
// Each entry costs its name and value lengths plus this (RFC 7541 section 4.1).
inline constexpr std::size_t entry_overhead = 32;

// `index` in 1..static_table_size.
TableEntry static_entry(std::size_t index);

struct TableMatch {
    std::size_t index = 0;      // 0: nothing found
    bool value_matches = false; // else only the name matches
};

// The best static match: name and value if any entry has both, else the first entry of that name.
TableMatch find_static(std::string_view name, std::string_view value);

class DynamicTable {
public:
    // `capacity_limit` is the largest maximum size this table will ever be given.
    DynamicTable(std::size_t max_size, std::size_t capacity_limit);

    std::size_t size() const { return size_; }
    std::size_t max_size() const { return max_size_; }
    std::size_t count() const { return count_; }
    // 0 is the newest entry; `i` < count().
    TableEntry at(std::size_t i) const;

    // Adds an entry, evicting old ones first; an entry larger than the maximum empties the table.
    // `name` and `value` may view an entry of this table.
    void insert(std::string_view name, std::string_view value);
    // Evicts until the size fits; `max_size` must not exceed the capacity limit.
    void set_max_size(std::size_t max_size);
    // Searched newest first; the index counts within this table from 1 (the newest).
    TableMatch find(std::string_view name, std::string_view value) const;

private:
    struct Slot {
        std::string name;
        std::string value;
    };
    void evict_oldest();
    void grow();
    std::size_t slot_of(std::size_t i) const { return (newest_ + slots_.size() - i) % slots_.size(); }

    std::size_t max_size_;
    std::size_t capacity_limit_;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::size_t newest_ = 0;
    std::vector<Slot> slots_;  // a ring, grown on demand; strings keep their capacity when reused
    std::string name_copy_, value_copy_;
};

}  // namespace plivand::http::h2
