/*
 * Runs HpackDecoder against the RFC 7541 Appendix C examples and against malformed blocks. Each
 * RFC sequence shares one decoder across its blocks, so the dynamic table built by one block is
 * what the next block's indexes refer to. After every block the test compares the fields emitted,
 * the table contents newest first, and the table size counted as the RFC counts it. Collect
 * records fields in the order the decoder emits them, and table_of copies the table out by
 * position. The last tests cover dynamic table size updates and an insertion that evicts the entry
 * it takes its name from.
 */
#include "http/h2/hpack_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hex.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Records every field the decoder passes to on_field, in order, across all blocks it is given.
class Collect final : public HeaderSink {
public:
    void on_field(std::string_view name, std::string_view value) override {
        fields.emplace_back(std::string(name), std::string(value));
    }
    Fields fields;
};

// Position 0 of the table is the newest entry, the order Step.table lists.
Fields table_of(const HpackDecoder& decoder) {
    Fields out;
    for (std::size_t i = 0; i < decoder.table().count(); ++i) {
        const TableEntry e = decoder.table().at(i);
        out.emplace_back(std::string(e.name), std::string(e.value));
    }
    return out;
}

struct Step {
    std::string_view hex;
    Fields fields;
    Fields table;  // newest first
    std::size_t table_size;
};

struct Sequence {
    std::string_view what;
    // The decoder's maximum table size; the response sequences use 256 so that later blocks must
    // evict.
    std::uint32_t table_limit;
    std::vector<Step> steps;
};

const std::string date1 = "Mon, 21 Oct 2013 20:13:21 GMT";
const std::string date2 = "Mon, 21 Oct 2013 20:13:22 GMT";
const std::string cookie = "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1";
const std::string site = "https://www.example.com";

const Fields request1 = {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"}};
const Fields request2 = {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"},
                         {"cache-control", "no-cache"}};
const Fields request3 = {{":method", "GET"}, {":scheme", "https"}, {":path", "/index.html"},
                         {":authority", "www.example.com"}, {"custom-key", "custom-value"}};
const Fields table1 = {{":authority", "www.example.com"}};
const Fields table2 = {{"cache-control", "no-cache"}, {":authority", "www.example.com"}};
const Fields table3 = {{"custom-key", "custom-value"}, {"cache-control", "no-cache"}, {":authority", "www.example.com"}};

const Fields response1 = {{":status", "302"}, {"cache-control", "private"}, {"date", date1}, {"location", site}};
const Fields response2 = {{":status", "307"}, {"cache-control", "private"}, {"date", date1}, {"location", site}};
const Fields response3 = {{":status", "200"}, {"cache-control", "private"}, {"date", date2}, {"location", site},
                          {"content-encoding", "gzip"}, {"set-cookie", cookie}};
const Fields rtable1 = {{"location", site}, {"date", date1}, {"cache-control", "private"}, {":status", "302"}};
const Fields rtable2 = {{":status", "307"}, {"location", site}, {"date", date1}, {"cache-control", "private"}};
// After the third response only 3 entries fit under 256 bytes, so the older ones are gone and the
// size falls from 222 to 215.
const Fields rtable3 = {{"set-cookie", cookie}, {"content-encoding", "gzip"}, {"date", date2}};

// RFC 7541 Appendix C.
const std::vector<Sequence> rfc_sequences = {
    {"C.2.1 literal with indexing", 4096,
     {{"400a 6375 7374 6f6d 2d6b 6579 0d63 7573 746f 6d2d 6865 6164 6572",
       {{"custom-key", "custom-header"}}, {{"custom-key", "custom-header"}}, 55}}},
    {"C.2.2 literal without indexing", 4096,
     {{"040c 2f73 616d 706c 652f 7061 7468", {{":path", "/sample/path"}}, {}, 0}}},
    {"C.2.3 literal never indexed", 4096,
     {{"1008 7061 7373 776f 7264 0673 6563 7265 74", {{"password", "secret"}}, {}, 0}}},
    {"C.2.4 indexed", 4096, {{"82", {{":method", "GET"}}, {}, 0}}},
    {"C.3 requests without Huffman", 4096,
     {{"8286 8441 0f77 7777 2e65 7861 6d70 6c65 2e63 6f6d", request1, table1, 57},
      {"8286 84be 5808 6e6f 2d63 6163 6865", request2, table2, 110},
      {"8287 85bf 400a 6375 7374 6f6d 2d6b 6579 0c63 7573 746f 6d2d 7661 6c75 65", request3, table3, 164}}},
    {"C.4 requests with Huffman", 4096,
     {{"8286 8441 8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff", request1, table1, 57},
      {"8286 84be 5886 a8eb 1064 9cbf", request2, table2, 110},
      {"8287 85bf 4088 25a8 49e9 5ba9 7d7f 8925 a849 e95b b8e8 b4bf", request3, table3, 164}}},
    {"C.5 responses without Huffman", 256,
     {{"4803 3330 3258 0770 7269 7661 7465 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 2032 303a "
       "3133 3a32 3120 474d 546e 1768 7474 7073 3a2f 2f77 7777 2e65 7861 6d70 6c65 2e63 6f6d",
       response1, rtable1, 222},
      {"4803 3330 37c1 c0bf", response2, rtable2, 222},
      {"88c1 611d 4d6f 6e2c 2032 3120 4f63 7420 3230 3133 2032 303a 3133 3a32 3220 474d 54c0 5a04 "
       "677a 6970 7738 666f 6f3d 4153 444a 4b48 514b 425a 584f 5157 454f 5049 5541 5851 5745 4f49 "
       "553b 206d 6178 2d61 6765 3d33 3630 303b 2076 6572 7369 6f6e 3d31",
       response3, rtable3, 215}}},
    {"C.6 responses with Huffman", 256,
     {{"4882 6402 5885 aec3 771a 4b61 96d0 7abe 9410 54d4 44a8 2005 9504 0b81 66e0 82a6 2d1b ff6e "
       "919d 29ad 1718 63c7 8f0b 97c8 e9ae 82ae 43d3",
       response1, rtable1, 222},
      {"4883 640e ffc1 c0bf", response2, rtable2, 222},
      {"88c1 6196 d07a be94 1054 d444 a820 0595 040b 8166 e084 a62d 1bff c05a 839b d9ab 77ad 94e7 "
       "821d d7f2 e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f 9587 3160 65c0 03ed "
       "4ee5 b106 3d50 07",
       response3, rtable3, 215}}},
};

TEST(HpackDecoder, DecodesTheRfcExamples) {
    for (const Sequence& seq : rfc_sequences) {
        // A fresh decoder per sequence, kept across its blocks so the dynamic table carries over.
        HpackDecoder decoder(seq.table_limit);
        for (std::size_t i = 0; i < seq.steps.size(); ++i) {
            const Step& step = seq.steps[i];
            const std::string block = from_hex(step.hex);
            Collect got;
            // ASSERT ends the test at the first block that fails, since later blocks depend on the
            // table it would have built.
            ASSERT_EQ(decoder.decode(as_bytes(block), got), HpackError::none) << seq.what << ", block " << i;
            EXPECT_EQ(got.fields, step.fields) << seq.what << ", block " << i;
            EXPECT_EQ(table_of(decoder), step.table) << seq.what << ", block " << i;
            EXPECT_EQ(decoder.table().size(), step.table_size) << seq.what << ", block " << i;
        }
    }
}

struct BadBlock {
    std::string_view what;
    std::string_view hex;
    HpackError error;
};

TEST(HpackDecoder, RejectsBadBlocks) {
    // The static table has 61 entries, so with an empty dynamic table index 62 (0xbe without its
    // top bit) is out of range, as is index 0. "3f e2 1f" is 31 + 98 + 31 * 128 = 4097, one over
    // the 4096 the decoder was built with, while "3f e1 1f" is 4096 but comes after fields. "ff"
    // sets every prefix bit, so a continuation byte must follow.
    const BadBlock cases[] = {
        {"indexed field with index 0", "80", HpackError::bad_index},
        {"indexed field past the static table (empty dynamic table)", "be", HpackError::bad_index},
        {"indexed field far out of range", "ff 80 01", HpackError::bad_index},
        {"literal with a name index past the tables", "7f 00 01 61", HpackError::bad_index},
        {"literal without indexing, name index past the tables", "0f 2f 01 61", HpackError::bad_index},
        {"size update above the settings", "3f e2 1f", HpackError::table_size_too_large},
        {"size update after a field", "82 20", HpackError::misplaced_table_size_update},
        {"size update at the end of a block", "82 86 3f e1 1f", HpackError::misplaced_table_size_update},
        {"truncated integer", "ff", HpackError::truncated},
        {"truncated name", "40 05 61 62", HpackError::truncated},
        {"missing value", "40 01 61", HpackError::truncated},
        {"value with EOS", "40 01 61 84 ff ff ff ff", HpackError::bad_huffman},
        {"name with bad padding", "40 81 18 00", HpackError::bad_huffman},
        {"integer beyond 32 bits", "0f f1 ff ff ff 0f", HpackError::integer_too_large},
    };
    for (const BadBlock& c : cases) {
        // A fresh decoder per case, so the index checks see an empty dynamic table.
        HpackDecoder decoder(4096);
        Collect got;
        const std::string block = from_hex(c.hex);
        EXPECT_EQ(decoder.decode(as_bytes(block), got), c.error) << c.what;
    }
}

TEST(HpackDecoder, SizeUpdatesShrinkAndEmptyTheTable) {
    HpackDecoder decoder(4096);
    Collect got;
    // The C.2.1 literal, leaving one 55-byte entry.
    const std::string fill = from_hex("400a 6375 7374 6f6d 2d6b 6579 0d63 7573 746f 6d2d 6865 6164 6572");
    ASSERT_EQ(decoder.decode(as_bytes(fill), got), HpackError::none);
    ASSERT_EQ(decoder.table().count(), 1u);
    // Two updates may open a block: down to 0 (evicting all), then back to 4096.
    const std::string updates = from_hex("20 3f e1 1f 82");
    // "20" sets the size to 0 and "3f e1 1f" sets 4096 (31 + 97 + 31 * 128), both before the
    // indexed field 82.
    ASSERT_EQ(decoder.decode(as_bytes(updates), got), HpackError::none);
    EXPECT_EQ(decoder.table().count(), 0u);
    // The maximum is back at 4096, but the evicted entry does not come back.
    EXPECT_EQ(decoder.table().max_size(), 4096u);
    // With a zero-sized table an indexed literal is decoded but not kept.
    const std::string zero = from_hex("20 40 01 61 01 62");
    // The leading 20 shrinks to zero again; "40 01 61 01 62" is a literal with incremental
    // indexing, name "a" and value "b".
    ASSERT_EQ(decoder.decode(as_bytes(zero), got), HpackError::none);
    EXPECT_EQ(got.fields.back(), (std::pair<std::string, std::string>{"a", "b"}));
    // The field still reaches the sink although nothing could be stored.
    EXPECT_EQ(decoder.table().count(), 0u);
}

TEST(HpackDecoder, EvictsTheEntryANewEntryNamesItselfAfter) {
    // A 64-byte table holds one entry "aaaa: b" (4+1+32 = 37 bytes). A literal that takes
    // its name from that entry and must evict it to fit still gets the right name.
    HpackDecoder decoder(64);
    Collect got;
    // "aaaa: b" costs 37 bytes, leaving 27 of the 64.
    const std::string first = from_hex("40 04 61616161 01 62");
    ASSERT_EQ(decoder.decode(as_bytes(first), got), HpackError::none);
    const std::string second = from_hex("7e 03 63 63 63");  // name index 62, value "ccc"
    // The new entry "aaaa: ccc" costs 4 + 3 + 32 = 39, and 37 + 39 = 76 is over 64, so the one
    // existing entry must go before the new one is added.
    ASSERT_EQ(decoder.decode(as_bytes(second), got), HpackError::none);
    // Index 62 is the first dynamic entry after the 61 static ones, the very entry being evicted;
    // the name has to be read before eviction for "aaaa" to come out.
    EXPECT_EQ(got.fields.back(), (std::pair<std::string, std::string>{"aaaa", "ccc"}));
    ASSERT_EQ(decoder.table().count(), 1u);
    // Only the new entry is left, at position 0.
    EXPECT_EQ(decoder.table().at(0).name, "aaaa");
    EXPECT_EQ(decoder.table().at(0).value, "ccc");
}

}  // namespace
}  // namespace plivand::http::h2
