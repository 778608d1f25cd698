/*
 * Checks HpackEncoder byte for byte against RFC 7541 Appendix C.4 and C.6, and by round trips
 * through HpackDecoder. The encode helper calls begin_block before any add_field, and one encoder
 * is kept across the blocks of a test so its table changes as the peer's would.
 * set_peer_table_size records the peer's SETTINGS_HEADER_TABLE_SIZE, and begin_block writes the
 * size updates it calls for. Later tests check which updates are written, that a zero size keeps
 * both tables empty, that encoder and decoder tables stay the same size through evictions, and
 * which literal form each Indexing choice produces.
 */
#include "http/h2/hpack_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "http/h2/hpack_decoder.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using test::to_hex;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Records the decoded fields in order, to compare with what was encoded.
class Collect final : public HeaderSink {
public:
    void on_field(std::string_view name, std::string_view value) override {
        fields.emplace_back(std::string(name), std::string(value));
    }
    Fields fields;
};

// begin_block comes first because that is where pending size updates are written, and they may
// only open a block.
std::string encode(HpackEncoder& encoder, const Fields& fields) {
    std::string out;
    encoder.begin_block(out);
    for (const auto& [name, value] : fields) encoder.add_field(out, name, value);
    return out;
}

TEST(HpackEncoder, ReproducesTheRfcHuffmanRequests) {
    // RFC 7541 C.4: with incremental indexing everywhere and Huffman where shorter, our
    // choices are the RFC's.
    const std::vector<std::pair<Fields, std::string_view>> steps = {
        {{{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"}},
         "8286 8441 8cf1 e3c2 e5f2 3a6b a0ab 90f4 ff"},
        {{{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "www.example.com"},
          {"cache-control", "no-cache"}},
         "8286 84be 5886 a8eb 1064 9cbf"},
        {{{":method", "GET"}, {":scheme", "https"}, {":path", "/index.html"}, {":authority", "www.example.com"},
          {"custom-key", "custom-value"}},
         "8287 85bf 4088 25a8 49e9 5ba9 7d7f 8925 a849 e95b b8e8 b4bf"},
    };
    HpackEncoder encoder;
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(to_hex(encode(encoder, steps[i].first)), to_hex(from_hex(steps[i].second))) << "block " << i;
    // 164 is the size the RFC shows after the three requests, so the encoder's table grew as the
    // RFC's does.
    EXPECT_EQ(encoder.table().size(), 164u);
}

TEST(HpackEncoder, ReproducesTheRfcHuffmanResponsesAfterASizeUpdate) {
    // RFC 7541 C.6, with the peer's SETTINGS_HEADER_TABLE_SIZE of 256 announced first by a
    // size update (3fe101 = 256).
    const std::string d1 = "Mon, 21 Oct 2013 20:13:21 GMT", d2 = "Mon, 21 Oct 2013 20:13:22 GMT";
    const std::string site = "https://www.example.com";
    const std::vector<std::pair<Fields, std::string_view>> steps = {
        {{{":status", "302"}, {"cache-control", "private"}, {"date", d1}, {"location", site}},
         "3fe101 4882 6402 5885 aec3 771a 4b61 96d0 7abe 9410 54d4 44a8 2005 9504 0b81 66e0 82a6 2d1b "
         "ff6e 919d 29ad 1718 63c7 8f0b 97c8 e9ae 82ae 43d3"},
        {{{":status", "307"}, {"cache-control", "private"}, {"date", d1}, {"location", site}},
         "4883 640e ffc1 c0bf"},
        {{{":status", "200"}, {"cache-control", "private"}, {"date", d2}, {"location", site},
          {"content-encoding", "gzip"}, {"set-cookie", "foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1"}},
         "88c1 6196 d07a be94 1054 d444 a820 0595 040b 8166 e084 a62d 1bff c05a 839b d9ab 77ad 94e7 821d "
         "d7f2 e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f 9587 3160 65c0 03ed 4ee5 b106 "
         "3d50 07"},
    };
    HpackEncoder encoder;
    // Set before the first block, so that block opens with the size update 3fe101.
    encoder.set_peer_table_size(256);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(to_hex(encode(encoder, steps[i].first)), to_hex(from_hex(steps[i].second))) << "block " << i;
    // 215, the table size the RFC shows after the third response.
    EXPECT_EQ(encoder.table().size(), 215u);
}

TEST(HpackEncoder, AnnouncesTableSizeChangesAsRfc7541Section4_2Asks) {
    struct Case {
        std::string_view what;
        std::vector<std::uint32_t> settings;  // SETTINGS_HEADER_TABLE_SIZE values before the block
        std::string_view prefix_hex;          // the size updates that must open the block
    };
    // An update is written only if some size set since the last block is below 4096; 65536 writes
    // none because the encoder stays at 4096. "3f45" is 31 + 69 = 100. When the size went down and
    // then up, two updates appear, the smallest size seen and then the last one: {100, 0, 200}
    // gives 20 (0) and 3fa901 (31 + 41 + 128 = 200), and {50, 300} gives 50 then 300.
    const Case cases[] = {
        {"no change", {}, ""},
        {"the default again", {4096}, ""},
        {"more than we use", {65536}, ""},
        {"smaller", {100}, "3f45"},
        {"zero", {0}, "20"},
        {"down and up again", {0, 4096}, "20 3fe11f"},
        {"down twice, the smallest first", {100, 0, 200}, "20 3fa901"},
        {"down, then partly up", {50, 300}, "3f13 3f8d02"},
    };
    for (const Case& c : cases) {
        HpackEncoder encoder;
        for (std::uint32_t s : c.settings) encoder.set_peer_table_size(s);
        std::string block;
        encoder.begin_block(block);
        EXPECT_EQ(to_hex(block), to_hex(from_hex(c.prefix_hex))) << c.what;
        std::string next;
        // A block right after must carry no update, so the pending change is cleared once written.
        encoder.begin_block(next);
        EXPECT_EQ(next, "") << c.what << ": announced twice";
    }
}

TEST(HpackEncoder, NeverIndexesIntoAZeroSizedTable) {
    HpackEncoder encoder;
    // The first block opens with an update to 0, and no field may then be inserted.
    encoder.set_peer_table_size(0);
    HpackDecoder decoder(4096);
    // Three rounds show that repeating the same fields never starts indexing them.
    for (int round = 0; round < 3; ++round) {
        const std::string block = encode(encoder, {{"content-type", "text/plain"}, {"x-custom", "v"}});
        Collect got;
        ASSERT_EQ(decoder.decode(as_bytes(block), got), HpackError::none) << "round " << round;
        EXPECT_EQ(got.fields, (Fields{{"content-type", "text/plain"}, {"x-custom", "v"}})) << "round " << round;
        EXPECT_EQ(encoder.table().count(), 0u);
        // The decoder stays empty too, so no block asked it to insert an entry.
        EXPECT_EQ(decoder.table().count(), 0u);
    }
}

TEST(HpackEncoder, RoundTripsThroughOurDecoderAcrossEvictions) {
    HpackEncoder encoder;
    // 200 bytes hold only a few of these fields, so the 50 blocks force repeated evictions; the
    // decoder, built with 4096, is brought down by the update at the start of the first block.
    encoder.set_peer_table_size(200);
    HpackDecoder decoder(4096);
    for (int i = 0; i < 50; ++i) {
        // Status alternates and length and date change every block, so new entries keep displacing
        // old ones; 10 + i runs from 10 to 59, a valid seconds field.
        const Fields fields = {{":status", i % 2 ? "200" : "404"},
                               {"content-type", "text/plain; charset=utf-8"},
                               {"content-length", std::to_string(i * 37)},
                               {"date", "Sun, 06 Nov 1994 08:49:" + std::to_string(10 + i) + " GMT"}};
        const std::string block = encode(encoder, fields);
        Collect got;
        ASSERT_EQ(decoder.decode(as_bytes(block), got), HpackError::none) << "block " << i;
        EXPECT_EQ(got.fields, fields) << "block " << i;
        EXPECT_LE(encoder.table().size(), 200u);
        // Equal sizes after each block show both sides dropped the same entries; any drift would
        // make later indexes decode to the wrong fields.
        EXPECT_EQ(decoder.table().size(), encoder.table().size()) << "block " << i;
    }
}

TEST(HpackEncoder, UsesTheRequestedLiteralForms) {
    struct Case {
        std::string_view name, value;
        HpackEncoder::Indexing indexing;
        unsigned char first_byte;  // the representation's pattern and name index
    };
    // 0x10 is never indexed with a literal name, 0x04 is without indexing and names static index 4
    // (":path"), 0x00 is without indexing with a literal name, and 0x1f is never indexed with a
    // full 4-bit prefix.
    const Case cases[] = {
        {"password", "secret", HpackEncoder::Indexing::never, 0x10},
        {":path", "/sample/path", HpackEncoder::Indexing::without, 0x04},
        {"x-new", "v", HpackEncoder::Indexing::without, 0x00},
        {"cache-control", "private", HpackEncoder::Indexing::never, 0x1f},  // index 24 = 15 + 9
    };
    for (const Case& c : cases) {
        // A fresh encoder has no pending size update, so out[0] is the representation's own first
        // byte.
        HpackEncoder encoder;
        std::string out;
        encoder.add_field(out, c.name, c.value, c.indexing);
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), c.first_byte) << c.name;
        HpackDecoder decoder(4096);
        Collect got;
        ASSERT_EQ(decoder.decode(as_bytes(out), got), HpackError::none) << c.name;
        EXPECT_EQ(got.fields, (Fields{{std::string(c.name), std::string(c.value)}})) << c.name;
        // Neither form adds an entry to either table.
        EXPECT_EQ(encoder.table().count(), 0u) << c.name;
        EXPECT_EQ(decoder.table().count(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace plivand::http::h2
