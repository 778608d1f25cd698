/*
 * Implements the HPACK Huffman code from a per-symbol table of codes. Encoding packs each byte's
 * code into a bit accumulator. Decoding runs a table-driven automaton that is built once from the
 * same codes. build_tables first grows a binary tree from the codes. It then precomputes, for
 * every inner node and every four-bit input, the node reached and any symbol completed, plus which
 * nodes may legally end the input.
 */
#include "http/h2/hpack_huffman.h"

#include <array>
#include <cstdint>

namespace plivand::http::h2 {

namespace {

// One code, right-aligned in bits, with its length in bits.
struct Code {
    std::uint32_t bits;
    std::uint8_t length;
};

// RFC 7541 Appendix B, indexed by symbol; 256 is EOS.
constexpr Code codes[257] = {
    {0x1ff8, 13}, {0x7fffd8, 23}, {0xfffffe2, 28}, {0xfffffe3, 28},
    {0xfffffe4, 28}, {0xfffffe5, 28}, {0xfffffe6, 28}, {0xfffffe7, 28},
    {0xfffffe8, 28}, {0xffffea, 24}, {0x3ffffffc, 30}, {0xfffffe9, 28},
    {0xfffffea, 28}, {0x3ffffffd, 30}, {0xfffffeb, 28}, {0xfffffec, 28},
    {0xfffffed, 28}, {0xfffffee, 28}, {0xfffffef, 28}, {0xffffff0, 28},
    {0xffffff1, 28}, {0xffffff2, 28}, {0x3ffffffe, 30}, {0xffffff3, 28},
    {0xffffff4, 28}, {0xffffff5, 28}, {0xffffff6, 28}, {0xffffff7, 28},
    {0xffffff8, 28}, {0xffffff9, 28}, {0xffffffa, 28}, {0xffffffb, 28},
    {0x14, 6}, {0x3f8, 10}, {0x3f9, 10}, {0xffa, 12},
    {0x1ff9, 13}, {0x15, 6}, {0xf8, 8}, {0x7fa, 11},
    {0x3fa, 10}, {0x3fb, 10}, {0xf9, 8}, {0x7fb, 11},
    {0xfa, 8}, {0x16, 6}, {0x17, 6}, {0x18, 6},
    {0x0, 5}, {0x1, 5}, {0x2, 5}, {0x19, 6},
    {0x1a, 6}, {0x1b, 6}, {0x1c, 6}, {0x1d, 6},
    {0x1e, 6}, {0x1f, 6}, {0x5c, 7}, {0xfb, 8},
    {0x7ffc, 15}, {0x20, 6}, {0xffb, 12}, {0x3fc, 10},
    {0x1ffa, 13}, {0x21, 6}, {0x5d, 7}, {0x5e, 7},
    {0x5f, 7}, {0x60, 7}, {0x61, 7}, {0x62, 7},
    {0x63, 7}, {0x64, 7}, {0x65, 7}, {0x66, 7},
    {0x67, 7}, {0x68, 7}, {0x69, 7}, {0x6a, 7},
    {0x6b, 7}, {0x6c, 7}, {0x6d, 7}, {0x6e, 7},
    {0x6f, 7}, {0x70, 7}, {0x71, 7}, {0x72, 7},
    {0xfc, 8}, {0x73, 7}, {0xfd, 8}, {0x1ffb, 13},
    {0x7fff0, 19}, {0x1ffc, 13}, {0x3ffc, 14}, {0x22, 6},
    {0x7ffd, 15}, {0x3, 5}, {0x23, 6}, {0x4, 5},
    {0x24, 6}, {0x5, 5}, {0x25, 6}, {0x26, 6},
    {0x27, 6}, {0x6, 5}, {0x74, 7}, {0x75, 7},
    {0x28, 6}, {0x29, 6}, {0x2a, 6}, {0x7, 5},
    {0x2b, 6}, {0x76, 7}, {0x2c, 6}, {0x8, 5},
    {0x9, 5}, {0x2d, 6}, {0x77, 7}, {0x78, 7},
    {0x79, 7}, {0x7a, 7}, {0x7b, 7}, {0x7ffe, 15},
    {0x7fc, 11}, {0x3ffd, 14}, {0x1ffd, 13}, {0xffffffc, 28},
    {0xfffe6, 20}, {0x3fffd2, 22}, {0xfffe7, 20}, {0xfffe8, 20},
    {0x3fffd3, 22}, {0x3fffd4, 22}, {0x3fffd5, 22}, {0x7fffd9, 23},
    {0x3fffd6, 22}, {0x7fffda, 23}, {0x7fffdb, 23}, {0x7fffdc, 23},
    {0x7fffdd, 23}, {0x7fffde, 23}, {0xffffeb, 24}, {0x7fffdf, 23},
    {0xffffec, 24}, {0xffffed, 24}, {0x3fffd7, 22}, {0x7fffe0, 23},
    {0xffffee, 24}, {0x7fffe1, 23}, {0x7fffe2, 23}, {0x7fffe3, 23},
    {0x7fffe4, 23}, {0x1fffdc, 21}, {0x3fffd8, 22}, {0x7fffe5, 23},
    {0x3fffd9, 22}, {0x7fffe6, 23}, {0x7fffe7, 23}, {0xffffef, 24},
    {0x3fffda, 22}, {0x1fffdd, 21}, {0xfffe9, 20}, {0x3fffdb, 22},
    {0x3fffdc, 22}, {0x7fffe8, 23}, {0x7fffe9, 23}, {0x1fffde, 21},
    {0x7fffea, 23}, {0x3fffdd, 22}, {0x3fffde, 22}, {0xfffff0, 24},
    {0x1fffdf, 21}, {0x3fffdf, 22}, {0x7fffeb, 23}, {0x7fffec, 23},
    {0x1fffe0, 21}, {0x1fffe1, 21}, {0x3fffe0, 22}, {0x1fffe2, 21},
    {0x7fffed, 23}, {0x3fffe1, 22}, {0x7fffee, 23}, {0x7fffef, 23},
    {0xfffea, 20}, {0x3fffe2, 22}, {0x3fffe3, 22}, {0x3fffe4, 22},
    {0x7ffff0, 23}, {0x3fffe5, 22}, {0x3fffe6, 22}, {0x7ffff1, 23},
    {0x3ffffe0, 26}, {0x3ffffe1, 26}, {0xfffeb, 20}, {0x7fff1, 19},
    {0x3fffe7, 22}, {0x7ffff2, 23}, {0x3fffe8, 22}, {0x1ffffec, 25},
    {0x3ffffe2, 26}, {0x3ffffe3, 26}, {0x3ffffe4, 26}, {0x7ffffde, 27},
    {0x7ffffdf, 27}, {0x3ffffe5, 26}, {0xfffff1, 24}, {0x1ffffed, 25},
    {0x7fff2, 19}, {0x1fffe3, 21}, {0x3ffffe6, 26}, {0x7ffffe0, 27},
    {0x7ffffe1, 27}, {0x3ffffe7, 26}, {0x7ffffe2, 27}, {0xfffff2, 24},
    {0x1fffe4, 21}, {0x1fffe5, 21}, {0x3ffffe8, 26}, {0x3ffffe9, 26},
    {0xffffffd, 28}, {0x7ffffe3, 27}, {0x7ffffe4, 27}, {0x7ffffe5, 27},
    {0xfffec, 20}, {0xfffff3, 24}, {0xfffed, 20}, {0x1fffe6, 21},
    {0x3fffe9, 22}, {0x1fffe7, 21}, {0x1fffe8, 21}, {0x7ffff3, 23},
    {0x3fffea, 22}, {0x3fffeb, 22}, {0x1ffffee, 25}, {0x1ffffef, 25},
    {0xfffff4, 24}, {0xfffff5, 24}, {0x3ffffea, 26}, {0x7ffff4, 23},
    {0x3ffffeb, 26}, {0x7ffffe6, 27}, {0x3ffffec, 26}, {0x3ffffed, 26},
    {0x7ffffe7, 27}, {0x7ffffe8, 27}, {0x7ffffe9, 27}, {0x7ffffea, 27},
    {0x7ffffeb, 27}, {0xffffffe, 28}, {0x7ffffec, 27}, {0x7ffffed, 27},
    {0x7ffffee, 27}, {0x7ffffef, 27}, {0x7fffff0, 27}, {0x3ffffee, 26},
    {0x3fffffff, 30},
};

constexpr int eos = 256;

// The decoder walks the code tree four bits at a time. Every state is an inner node of the
// tree; for each state and nibble the table gives the next state and at most one symbol (no
// code is shorter than 5 bits, so four bits complete at most one).
struct Step {
    std::uint8_t next = 0;
    std::uint8_t symbol = 0;
    bool emits = false;
    bool fails = false;  // EOS was decoded
};

struct DecodeTables {
    std::array<std::array<Step, 16>, 256> steps{};
    // Where the input may end: at the root, or after up to 7 one-bits below it.
    std::array<bool, 256> may_end{};
};

DecodeTables build_tables() {
    // The tree: inner nodes are numbered from 0 (the root); a child is either an inner node
    // or a leaf holding a symbol.
    struct Child {
        int node = -1;
        int symbol = -1;
    };
    // tree[n] holds the two children of inner node n, one for bit 0 and one for bit 1. A child
    // that is never set keeps both fields at -1.
    std::array<std::array<Child, 2>, 256> tree{};
    int nodes = 1;
    for (int symbol = 0; symbol <= eos; ++symbol) {
        const Code c = codes[symbol];
        int at = 0;
        // Walks the code from its most significant bit down to bit 1, creating inner nodes on the
        // way. Bit 0 then picks the leaf slot, so a 5-bit code follows four links and sets one
        // leaf.
        for (int bit = c.length - 1; bit > 0; --bit) {
            Child& child = tree[at][(c.bits >> bit) & 1];
            if (child.node < 0) child.node = nodes++;
            at = child.node;
        }
        tree[at][c.bits & 1].symbol = symbol;
    }

    DecodeTables t;
    for (int node = 0; node < nodes; ++node) {
        for (int nibble = 0; nibble < 16; ++nibble) {
            Step step;
            int at = node;
            // Feeds the nibble's bits from high to low. Reaching a leaf records its symbol and
            // restarts at the root, so the remaining bits begin the next code.
            for (int bit = 3; bit >= 0; --bit) {
                const Child& child = tree[at][(nibble >> bit) & 1];
                if (child.symbol >= 0) {
                    // EOS must never appear in coded data, so any step that completes it is marked
                    // as a failure.
                    if (child.symbol == eos) step.fails = true;
                    step.emits = true;
                    step.symbol = static_cast<std::uint8_t>(child.symbol);
                    at = 0;
                } else {
                    at = child.node;
                }
            }
            step.next = static_cast<std::uint8_t>(at);
            t.steps[node][nibble] = step;
        }
    }
    int at = 0;
    t.may_end[0] = true;
    // Padding is made of the top bits of EOS, which are all ones. The legal end points are
    // therefore the root and the nodes reached by following bit 1 from the root for one to seven
    // levels. For example, input that ends after three padding ones stops at the third of these
    // nodes.
    for (int depth = 1; depth <= 7; ++depth) {
        at = tree[at][1].node;
        t.may_end[at] = true;
    }
    return t;
}

const DecodeTables& tables() {
    // This is a function-local static, so the C++ language guarantees it is initialized exactly
    // once, even when first calls happen at the same time on several threads.
    static const DecodeTables t = build_tables();
    return t;
}

}  // namespace

std::size_t huffman_encoded_size(std::string_view text) {
    std::size_t bits = 0;
    for (unsigned char ch : text) bits += codes[ch].length;
    // Rounds up to whole bytes: for example, 13 bits of codes take 2 bytes.
    return (bits + 7) / 8;
}

void huffman_encode(std::string& out, std::string_view text) {
    std::uint64_t pending = 0;  // bits not yet written, in the low `count` bits
    int count = 0;
    for (unsigned char ch : text) {
        const Code c = codes[ch];
        // Before a code is added, at most 7 bits are left over from earlier symbols, so pending
        // holds only the new code plus those few bits.
        pending = (pending << c.length) | c.bits;
        count += c.length;
        while (count >= 8) {
            count -= 8;
            // Writes out the top 8 of the count pending bits. The mask below then drops the bits
            // already written.
            out.push_back(static_cast<char>(pending >> count));
        }
        pending &= (std::uint64_t{1} << count) - 1;
    }
    if (count > 0)  // pad with the most significant bits of EOS
        out.push_back(static_cast<char>((pending << (8 - count)) | (0xffu >> count)));
}

bool huffman_decode(Bytes coded, std::string& out) {
    const DecodeTables& t = tables();
    std::uint8_t state = 0;
    for (std::uint8_t byte : coded) {
        // Takes the high nibble first, matching the most-significant-first order of the code bits.
        for (int half : {byte >> 4, byte & 0xf}) {
            const Step& step = t.steps[state][half];
            if (step.fails) return false;
            if (step.emits) out.push_back(static_cast<char>(step.symbol));
            state = step.next;
        }
    }
    // Input that ends in the middle of a code is accepted only at a node on the all-ones padding
    // path. This rejects padding longer than 7 bits and padding that contains a zero.
    return t.may_end[state];
}

}  // namespace plivand::http::h2
