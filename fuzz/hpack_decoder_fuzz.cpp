// libFuzzer target for the HPACK decoder and the Huffman code (src/http/h2). Build and run
// from the repository root:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I/work/main/src fuzz/hpack_decoder_fuzz.cpp src/http/h2/hpack_*.cpp -o /tmp/hpack_fuzz && mkdir -p /tmp/hpack_corpus && /tmp/hpack_fuzz -max_total_time=60 /tmp/hpack_corpus fuzz/corpus/hpack
//
// The input's first byte picks the table size our SETTINGS would allow (0..4096); the rest is
// one connection's header blocks, separated by the byte pair 0xff 0x00 (which no block needs,
// as 0xff 0x00 is an indexed field of index 127 and cannot end a block otherwise).
//
// Invariants checked on every input:
// - the dynamic table never holds more than its maximum, nor more than the settings allow,
//   and its size is the sum of its entries' sizes;
// - a block that decodes re-encodes (with our encoder) into a block that a fresh decoder reads
//   back to the same fields;
// - a string that Huffman-decodes encodes back to the same bytes, and re-decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "http/h2/hpack_decoder.h"
#include "http/h2/hpack_encoder.h"
#include "http/h2/hpack_huffman.h"

using namespace plivand::http::h2;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class Collect final : public HeaderSink {
public:
    void on_field(std::string_view name, std::string_view value) override { fields.emplace_back(name, value); }
    Fields fields;
};

void check(bool condition) {
    if (!condition) std::abort();
}

void check_table(const HpackDecoder& decoder, std::uint32_t limit) {
    const DynamicTable& table = decoder.table();
    std::size_t sum = 0;
    for (std::size_t i = 0; i < table.count(); ++i)
        sum += table.at(i).name.size() + table.at(i).value.size() + entry_overhead;
    check(sum == table.size());
    check(table.size() <= table.max_size());
    check(table.max_size() <= limit);
}

void check_huffman(Bytes coded) {
    std::string text;
    if (!huffman_decode(coded, text)) return;
    std::string again;
    huffman_encode(again, text);
    check(again.size() == huffman_encoded_size(text));
    std::string back;
    check(huffman_decode(as_bytes(again), back));
    check(back == text);
    // The same bits with at most 7 of padding: exactly as long as the input.
    check(again.size() == coded.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t limit = static_cast<std::uint32_t>(data[0]) * 4096 / 255;
    HpackDecoder decoder(limit);
    HpackEncoder encoder;
    HpackDecoder mirror(4096);  // reads our re-encoding
    const Bytes input(data + 1, size - 1);
    check_huffman(input);

    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        const bool boundary = i + 1 < input.size() && input[i] == 0xff && input[i + 1] == 0x00;
        if (!boundary && i != input.size()) continue;
        const Bytes block = input.subspan(start, i - start);
        start = i + 2;
        ++i;
        Collect got;
        if (decoder.decode(block, got) != HpackError::none) return 0;  // the connection would end
        check_table(decoder, limit);

        std::string again;
        encoder.begin_block(again);
        for (const auto& [n, v] : got.fields) encoder.add_field(again, n, v);
        Collect back;
        check(mirror.decode(as_bytes(again), back) == HpackError::none);
        check(back.fields == got.fields);
    }
    return 0;
}
