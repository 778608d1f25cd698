/*
 * Drives FrameReader through byte streams: the HTTP/2 client preface followed by frames and cut
 * into pieces of many sizes, a preface with a wrong byte, and a frame one byte over the maximum.
 * The feed helper hands each piece to next again and again, collecting frames, until the reader
 * asks for more bytes or reports anything else. Tests then check the frames seen, the outcome that
 * ended the stream and the reader's state, which moves from preface to frame_header and
 * frame_payload and is stopped after an error.
 */
#include "http/h2/frame_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "hex.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;

// One frame as reported. The payload is copied into a string so the test keeps it after later
// calls to next.
struct Seen {
    FrameHeader header;
    std::string payload;
};

// Feeds `bytes` in pieces of `piece` bytes; collects frames until an outcome other than
// need_more or frame.
FrameReader::Outcome feed(FrameReader& reader, std::string_view bytes, std::size_t piece, std::vector<Seen>& seen) {
    // substr clamps the last piece, so the 71-byte stream below in pieces of 33 arrives as 33, 33
    // and 5 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        Bytes input = as_bytes(bytes.substr(at, piece));
        // One piece can hold several whole frames, so next is called until it asks for more bytes.
        for (;;) {
            const FrameReader::Step step = reader.next(input);
            if (step.outcome == FrameReader::Outcome::need_more) break;
            // Any outcome other than frame or need_more ends feeding at once and goes back to the
            // test.
            if (step.outcome != FrameReader::Outcome::frame) return step.outcome;
            seen.push_back({step.header, std::string(reinterpret_cast<const char*>(step.payload.data()),
                                                     step.payload.size())});
        }
        // need_more is expected only once the reader has taken every byte of the piece; bytes left
        // in input here would be dropped when the next piece replaces it.
        EXPECT_TRUE(input.empty());
    }
    // Getting through every piece with no error reports need_more, the outcome the stream tests
    // expect.
    return FrameReader::Outcome::need_more;
}

TEST(FrameReader, CutsFramesHoweverTheBytesArrive) {
    const std::string stream = std::string(client_preface) +
                               from_hex("000000 04 00 00000000") +          // SETTINGS
                               from_hex("000008 06 00 00000000 0102030405060708") +  // PING
                               from_hex("000003 00 01 00000001 616263") +   // DATA
                               from_hex("000000 ee 00 00000000");           // unknown, empty
    // The sizes cut the stream one byte at a time, inside the 9-byte frame header and exactly at
    // its end, at the end of the 24-byte preface (24) and of the preface plus one header (33), and
    // all at once (1000).
    for (std::size_t piece : {1u, 2u, 5u, 9u, 10u, 24u, 33u, 1000u}) {
        FrameReader reader(16384);
        std::vector<Seen> seen;
        EXPECT_EQ(feed(reader, stream, piece, seen), FrameReader::Outcome::need_more) << "piece " << piece;
        ASSERT_EQ(seen.size(), 4u) << "piece " << piece;
        EXPECT_EQ(seen[0].header.type, 4) << "piece " << piece;
        EXPECT_EQ(seen[1].payload, from_hex("0102030405060708")) << "piece " << piece;
        EXPECT_EQ(seen[2].payload, "abc") << "piece " << piece;
        EXPECT_EQ(seen[2].header.stream_id, 1u) << "piece " << piece;
        EXPECT_EQ(seen[3].header.type, 0xee) << "piece " << piece;
        // After the last complete frame the reader waits for a new header, not for more payload.
        EXPECT_EQ(reader.state(), FrameReader::State::frame_header) << "piece " << piece;
    }
}

TEST(FrameReader, RejectsAWrongPrefaceAtTheFirstWrongByte) {
    // "PRI * HTTP/1.1\r\n" first differs from the preface at its twelfth byte and is only 16 bytes
    // long, so even as one 100-byte piece the reader must reject it without waiting for all 24
    // preface bytes.
    for (std::size_t piece : {1u, 3u, 100u}) {
        FrameReader reader(16384);
        std::vector<Seen> seen;
        EXPECT_EQ(feed(reader, "PRI * HTTP/1.1\r\n", piece, seen), FrameReader::Outcome::bad_preface) << piece;
        EXPECT_EQ(reader.state(), FrameReader::State::stopped);
    }
}

TEST(FrameReader, StopsAtAFrameLargerThanTheMaximum) {
    FrameReader reader(16384);
    std::vector<Seen> seen;
    // Length 0x004000 is exactly the 16384 maximum and is still accepted, fed in 4096-byte pieces.
    const std::string ok = std::string(client_preface) + from_hex("004000 00 00 00000001") + std::string(16384, 'x');
    EXPECT_EQ(feed(reader, ok, 4096, seen), FrameReader::Outcome::need_more);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload.size(), 16384u);
    // Length 0x004001 is 16385, one over the maximum; the step still carries the parsed header, so
    // the caller sees the length.
    const std::string big_header = from_hex("004001 01 04 00000003");
    Bytes big = as_bytes(big_header);
    const FrameReader::Step step = reader.next(big);
    EXPECT_EQ(step.outcome, FrameReader::Outcome::frame_too_large);
    EXPECT_EQ(step.header.length, 16385u);
    EXPECT_EQ(reader.state(), FrameReader::State::stopped);
}

TEST(FrameReader, ReportsItsState) {
    FrameReader reader(16384);
    EXPECT_EQ(reader.state(), FrameReader::State::preface);
    // The preface plus only 5 of the 9 header bytes: the reader keeps them and stays in
    // frame_header.
    const std::string start = std::string(client_preface) + from_hex("000004 08 00");
    Bytes input = as_bytes(start);
    EXPECT_EQ(reader.next(input).outcome, FrameReader::Outcome::need_more);
    EXPECT_EQ(reader.state(), FrameReader::State::frame_header);
    // The last 4 header bytes and 2 of the 4 payload bytes move the reader into frame_payload
    // while it still needs 2 more.
    const std::string rest = from_hex("00000000 0000");
    input = as_bytes(rest);
    EXPECT_EQ(reader.next(input).outcome, FrameReader::Outcome::need_more);
    EXPECT_EQ(reader.state(), FrameReader::State::frame_payload);
}

}  // namespace
}  // namespace plivand::http::h2
