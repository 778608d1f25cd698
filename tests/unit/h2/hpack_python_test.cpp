// HPACK round trips against python3-hpack: its encoder's blocks through our decoder, and our
// encoder's blocks through its decoder. Skipped where python3 cannot run (under Wine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "http/h2/hpack_decoder.h"
#include "http/h2/hpack_encoder.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using test::to_hex;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One header block as bytes, with the ordered field list it was encoded from or decodes to.
struct Block {
    std::string bytes;
    Fields fields;
};

// Copies each field into an owning pair, so the list can still be compared after decoding ends.
class Collect final : public HeaderSink {
public:
    void on_field(std::string_view name, std::string_view value) override { fields.emplace_back(name, value); }
    Fields fields;
};

// Parses the script's output: a 'block <hex>' line starts a block and each following 'field <name
// hex> <value hex>' line adds to it; field lines before any block are dropped. A missing file
// yields an empty vector, which the callers' size assertions catch.
std::vector<Block> read_blocks(const std::filesystem::path& path) {
    std::vector<Block> blocks;
    std::ifstream in(path);
    std::string kind, a, b;
    while (in >> kind) {
        if (kind == "block") {
            in >> a;
            blocks.push_back({from_hex(a), {}});
        } else if (kind == "field" && !blocks.empty()) {
            in >> a;
            // An empty value leaves no second word on the line.
            std::getline(in, b);
            // The value read by getline keeps its leading space; from_hex reads it as it reads the
            // spaced hex of the other tests.
            blocks.back().fields.emplace_back(from_hex(a), from_hex(b));
        }
    }
    return blocks;
}

// The helper script is found relative to this source file through __FILE__, so the source tree
// must be present where the test was compiled.
std::string script() {
    return "/usr/bin/python3 " +
           (std::filesystem::path(__FILE__).parent_path() / "../../e2e/h2/hpack_roundtrip.py").string();
}

// The process id in the name keeps concurrent test runs from sharing files.
std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("plivand_hpack_" + std::to_string(::getpid()) + "_" + name);
}

// Probes both the interpreter at its fixed path and the hpack module; any nonzero status skips the
// tests.
bool python_hpack_runs() { return std::system("/usr/bin/python3 -c 'import hpack' > /dev/null 2>&1") == 0; }

TEST(HpackPython, OurDecoderReadsItsEncoder) {
    if (!python_hpack_runs()) GTEST_SKIP() << "python3 with hpack cannot run here";
    const std::filesystem::path out = temp_file("encoded");
    ASSERT_EQ(std::system((script() + " encode " + out.string()).c_str()), 0);
    const std::vector<Block> blocks = read_blocks(out);
    std::filesystem::remove(out);
    // A lower bound guards against a script that wrote few or no blocks, which would otherwise
    // pass without checking anything.
    ASSERT_GE(blocks.size(), 60u);
    // One decoder reads every block in order, so the dynamic table Python's encoder built up
    // carries from block to block.
    HpackDecoder decoder(4096);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Collect got;
        ASSERT_EQ(decoder.decode(as_bytes(blocks[i].bytes), got), HpackError::none) << "block " << i;
        EXPECT_EQ(got.fields, blocks[i].fields) << "block " << i;
    }
    EXPECT_EQ(decoder.table().max_size(), 256u);  // python announced its smaller table
}

TEST(HpackPython, ItsDecoderReadsOurEncoder) {
    if (!python_hpack_runs()) GTEST_SKIP() << "python3 with hpack cannot run here";
    HpackEncoder encoder;
    std::vector<Fields> lists;
    // Eighty lists with repeating and changing values, so later blocks can index fields the
    // encoder's dynamic table holds from earlier ones.
    for (int i = 0; i < 80; ++i) {
        Fields f = {{":status", i % 5 ? "200" : "405"},
                    {"content-type", i % 2 ? "text/plain; charset=utf-8" : "application/json"},
                    {"content-length", std::to_string(i * 1000 + 7)},
                    {"date", "Sun, 06 Nov 1994 08:" + std::to_string(10 + i % 50) + ":37 GMT"}};
        // Every ninth list adds a value of control and high bytes, outside printable text.
        if (i % 9 == 0) f.emplace_back("x-bytes", std::string("\x01\x7f\xff\x80 tail", 10));
        lists.push_back(std::move(f));
    }
    const std::filesystem::path in = temp_file("ours"), out = temp_file("decoded");
    {
        std::ofstream file(in);
        for (std::size_t i = 0; i < lists.size(); ++i) {
            // Shrinking the peer table at block 40 and to zero at block 60 forces the encoder to
            // respect a smaller and then disabled dynamic table; Python decodes the blocks
            // strictly in the written order.
            if (i == 40) encoder.set_peer_table_size(300);
            if (i == 60) encoder.set_peer_table_size(0);
            std::string block;
            encoder.begin_block(block);
            for (const auto& [n, v] : lists[i]) encoder.add_field(block, n, v);
            file << "block " << to_hex(block) << "\n";
        }
    }
    ASSERT_EQ(std::system((script() + " decode " + in.string() + " " + out.string()).c_str()), 0);
    const std::vector<Block> blocks = read_blocks(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    // Equal counts first, so the per-block comparison below never indexes past the end of blocks.
    ASSERT_EQ(blocks.size(), lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(blocks[i].fields, lists[i]) << "block " << i;
}

}  // namespace
}  // namespace plivand::http::h2
