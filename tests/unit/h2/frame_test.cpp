/*
 * Checks the HTTP/2 frame helpers below the reader: parsing and writing the 9-byte frame header,
 * the per-type shape rules on length, stream and flags, the payload parsers for padded,
 * prioritized and fixed-size frames, and the writers for the frames the server sends. Headers come
 * from hex through header_of or are built as FrameHeader{length, type, flags, stream_id}. Each
 * table case goes through one function and is compared with its expected ErrorCode. Written frames
 * are compared as hex, so a failure shows the differing bytes.
 */
#include "http/h2/frame.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using test::to_hex;

// parse_frame_header reads from a raw pointer, so the hex must supply at least the 9 header bytes.
FrameHeader header_of(std::string_view hex) {
    const std::string bytes = from_hex(hex);
    return parse_frame_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

TEST(Frame, ParsesTheHeaderAndDropsTheReservedBit) {
    // 00 40 01 gives length 0x4001, then type 1, flags 0x25, and stream bytes 80 00 00 03 whose
    // top reserved bit is dropped, leaving stream 3.
    const FrameHeader h = header_of("00 40 01 01 25 80 00 00 03");
    EXPECT_EQ(h.length, 0x4001u);
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.flags, 0x25);
    EXPECT_EQ(h.stream_id, 3u);
    std::string out;
    append_frame_header(out, h);
    // The header written back has 00000003 as its stream, so the reserved bit is not carried
    // through.
    EXPECT_EQ(to_hex(out), "004001012500000003");
}

struct ShapeCase {
    std::string_view what;
    std::string_view header_hex;  // length(3) type flags stream(4)
    ErrorCode code;
    bool connection_error;
};

TEST(Frame, ChecksEachTypesShape) {
    // In this table PRIORITY of the wrong length is the only size failure that is not a connection
    // error; SETTINGS of 12 bytes passes while 5 bytes or an ack with a payload fails; PING must
    // be 8 bytes; GOAWAY may carry extra debug bytes; an unknown type passes whatever its stream
    // and flags.
    const ShapeCase cases[] = {
        {"DATA on stream 0", "000000 00 00 00000000", ErrorCode::protocol_error, true},
        {"DATA on a stream", "000000 00 00 00000001", ErrorCode::no_error, true},
        {"HEADERS on stream 0", "000000 01 04 00000000", ErrorCode::protocol_error, true},
        {"PRIORITY on stream 0", "000005 02 00 00000000", ErrorCode::protocol_error, true},
        {"PRIORITY of 4 bytes", "000004 02 00 00000001", ErrorCode::frame_size_error, false},
        {"PRIORITY of 6 bytes", "000006 02 00 00000001", ErrorCode::frame_size_error, false},
        {"RST_STREAM on stream 0", "000004 03 00 00000000", ErrorCode::protocol_error, true},
        {"RST_STREAM of 3 bytes", "000003 03 00 00000001", ErrorCode::frame_size_error, true},
        {"SETTINGS on a stream", "000000 04 00 00000001", ErrorCode::protocol_error, true},
        {"SETTINGS of 5 bytes", "000005 04 00 00000000", ErrorCode::frame_size_error, true},
        {"SETTINGS of 12 bytes", "00000c 04 00 00000000", ErrorCode::no_error, true},
        {"SETTINGS ack with a payload", "000006 04 01 00000000", ErrorCode::frame_size_error, true},
        {"PUSH_PROMISE on stream 0", "000004 05 04 00000000", ErrorCode::protocol_error, true},
        {"PING on a stream", "000008 06 00 00000003", ErrorCode::protocol_error, true},
        {"PING of 7 bytes", "000007 06 00 00000000", ErrorCode::frame_size_error, true},
        {"PING of 8 bytes", "000008 06 00 00000000", ErrorCode::no_error, true},
        {"GOAWAY on a stream", "000008 07 00 00000001", ErrorCode::protocol_error, true},
        {"GOAWAY of 7 bytes", "000007 07 00 00000000", ErrorCode::frame_size_error, true},
        {"GOAWAY with debug data", "000010 07 00 00000000", ErrorCode::no_error, true},
        {"WINDOW_UPDATE of 3 bytes", "000003 08 00 00000000", ErrorCode::frame_size_error, true},
        {"WINDOW_UPDATE of 3 bytes on a stream", "000003 08 00 00000001", ErrorCode::frame_size_error, true},
        {"CONTINUATION on stream 0", "000000 09 04 00000000", ErrorCode::protocol_error, true},
        {"unknown type on stream 0", "000003 ab ff 00000000", ErrorCode::no_error, true},
    };
    for (const ShapeCase& c : cases) {
        const FrameCheck check = check_frame_shape(header_of(c.header_hex));
        EXPECT_EQ(check.code, c.code) << c.what;
        // connection_error is compared only for failing checks; rows expecting no_error leave it
        // unchecked.
        if (!check.ok()) {
            EXPECT_EQ(check.connection_error, c.connection_error) << c.what;
        }
    }
}

// Shared by the DATA and HEADERS tables; data is compared only when code is no_error.
struct PaddingCase {
    std::string_view what;
    std::uint8_t flags;
    std::string_view payload_hex;
    ErrorCode code;
    std::string_view data;  // when ok
};

TEST(Frame, StripsDataPadding) {
    // Flags 0x1 is END_STREAM and 0x8 PADDED; a padded payload starts with the pad length, so "02
    // 61 62 00 00" is pad length 2, data "ab" and two pad bytes. A pad length larger than the
    // bytes after it fails with protocol_error ("03 00 00" claims 3 but only 2 follow), while "02
    // 00 00" uses exactly the 2 and leaves empty data. With no bytes at all there is no pad
    // length, which is frame_size_error.
    const PaddingCase cases[] = {
        {"no padding", 0x1, "61 62 63", ErrorCode::no_error, "abc"},
        {"two bytes of padding", 0x8, "02 61 62 00 00", ErrorCode::no_error, "ab"},
        {"padding only", 0x8, "02 00 00", ErrorCode::no_error, ""},
        {"pad length alone", 0x8, "00", ErrorCode::no_error, ""},
        {"padding as long as the payload", 0x8, "03 00 00", ErrorCode::protocol_error, ""},
        {"padding longer than the payload", 0x8, "09 61", ErrorCode::protocol_error, ""},
        {"padded flag without pad length", 0x8, "", ErrorCode::frame_size_error, ""},
    };
    for (const PaddingCase& c : cases) {
        const std::string payload = from_hex(c.payload_hex);
        // Type 0 is DATA, on stream 1; the length always matches the payload given.
        const FrameHeader h{static_cast<std::uint32_t>(payload.size()), 0, c.flags, 1};
        DataFrame data;
        const FrameCheck check = parse_data(h, as_bytes(payload), data);
        EXPECT_EQ(check.code, c.code) << c.what;
        if (!check.ok()) continue;
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(data.data.data()), data.data.size()), c.data) << c.what;
        // flow_length counts the whole payload, pad-length byte and padding included: for "02 61
        // 62 00 00" it is 5 while the data is 2 bytes.
        EXPECT_EQ(data.flow_length, payload.size()) << c.what;
        // end_stream follows bit 0x1 of the flags whether or not the frame is padded.
        EXPECT_EQ(data.end_stream, (c.flags & 1) != 0) << c.what;
    }
}

TEST(Frame, ParsesHeadersWithPaddingAndPriority) {
    // Flags add 0x4 END_HEADERS and 0x20 PRIORITY; with both padding and priority the payload is
    // pad length, 5 priority bytes, fragment, then padding. "padding past the priority" needs 1 +
    // 5 + 2 = 8 bytes but has 7 and fails, while the empty-fragment case needs 1 + 5 + 1 = 7 and
    // passes.
    const PaddingCase cases[] = {
        {"plain", 0x4, "82 86", ErrorCode::no_error, "\x82\x86"},
        {"padded", 0xc, "01 82 00", ErrorCode::no_error, "\x82"},
        {"priority", 0x24, "80 00 00 03 0f 82", ErrorCode::no_error, "\x82"},
        {"padded with priority", 0x2c, "02 00 00 00 03 0f 82 00 00", ErrorCode::no_error, "\x82"},
        {"padded with priority, empty fragment", 0x2c, "01 00 00 00 03 0f 00", ErrorCode::no_error, ""},
        {"padding past the priority", 0x2c, "02 00 00 00 03 0f 00", ErrorCode::protocol_error, ""},
        {"priority cut short", 0x24, "00 00 00", ErrorCode::frame_size_error, ""},
        {"pad length missing", 0xc, "", ErrorCode::frame_size_error, ""},
    };
    for (const PaddingCase& c : cases) {
        const std::string payload = from_hex(c.payload_hex);
        // Type 1 is HEADERS.
        const FrameHeader h{static_cast<std::uint32_t>(payload.size()), 1, c.flags, 1};
        HeadersFrame headers;
        const FrameCheck check = parse_headers(h, as_bytes(payload), headers);
        EXPECT_EQ(check.code, c.code) << c.what;
        if (!check.ok()) continue;
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(headers.fragment.data()), headers.fragment.size()),
                  c.data) << c.what;
        // priority is present exactly when the 0x20 flag is set, padded or not.
        EXPECT_EQ(headers.priority.has_value(), (c.flags & 0x20) != 0) << c.what;
        if (headers.priority) {
            EXPECT_EQ(headers.priority->depends_on, 3u) << c.what;
            // The weight byte 0x0f is kept as 15, not shifted by one.
            EXPECT_EQ(headers.priority->weight, 15) << c.what;
        }
    }
    // The top bit of the first four bytes is the exclusive flag and is removed from depends_on,
    // leaving 5; weight byte 0xff reads as 255.
    const std::string exclusive = from_hex("80 00 00 05 ff");
    const PrioritySpec p = parse_priority(as_bytes(exclusive));
    EXPECT_TRUE(p.exclusive);
    EXPECT_EQ(p.depends_on, 5u);
    EXPECT_EQ(p.weight, 255);
}

TEST(Frame, ParsesTheFixedPayloads) {
    // 18 bytes make 3 six-byte settings, each a 2-byte id and a 4-byte value; 0x00100000 is
    // 1048576, and the unknown id 0xffff is still returned as it stands.
    const std::string settings = from_hex("0004 00100000 0005 00004000 ffff 00000001");
    ASSERT_EQ(setting_count(as_bytes(settings)), 3u);
    EXPECT_EQ(setting_at(as_bytes(settings), 0).id, 4);
    EXPECT_EQ(setting_at(as_bytes(settings), 0).value, 1048576u);
    EXPECT_EQ(setting_at(as_bytes(settings), 2).id, 0xffff);

    // The last-stream id drops its top bit (0x80000007 becomes 7), a 4-byte error code follows,
    // and the 2 bytes left become debug_data.
    const std::string goaway = from_hex("80000007 000000ff 6869");
    const GoawayFrame g = parse_goaway(as_bytes(goaway));
    EXPECT_EQ(g.last_stream_id, 7u);
    EXPECT_EQ(g.error_code, 0xffu);
    EXPECT_EQ(g.debug_data.size(), 2u);

    // ffffffff gives 0x7fffffff, so the increment is masked to 31 bits.
    EXPECT_EQ(parse_window_update(as_bytes(from_hex("ffffffff"))), 0x7fffffffu);
    EXPECT_EQ(parse_rst_stream(as_bytes(from_hex("00000008"))), 8u);

    const std::string push = from_hex("01 00000004 82 00");
    PushPromiseFrame promise;
    // Length 5, type 5 (PUSH_PROMISE), flags 0xc (END_HEADERS and PADDED), stream 1; the payload
    // is pad length 1, promised stream 4, a one-byte fragment and one pad byte.
    ASSERT_TRUE(parse_push_promise({5, 5, 0xc, 1}, as_bytes(push), promise).ok());
    EXPECT_EQ(promise.promised_stream_id, 4u);
    EXPECT_EQ(promise.fragment.size(), 1u);
}

TEST(Frame, WritesTheFramesWeSend) {
    struct Case {
        std::string_view what;
        std::string bytes;
        std::string_view hex;
    };
    std::string s;
    // Each Setting is {id, value}; three of them make the 18-byte (0x12) payload.
    const Setting ours[] = {{4, 1048576}, {5, 16384}, {6, 16777216}};
    append_settings(s, ours);
    std::string ack, ping, goaway, window, rst, data, priority;
    append_settings_ack(ack);
    // The last argument sets the ack flag, seen as flags 01 in the expected bytes.
    append_ping(ping, {1, 2, 3, 4, 5, 6, 7, 8}, true);
    // The payload is last stream 5, the error code, then the 22-byte debug text: 8 + 22 = 30 =
    // 0x1e bytes, on stream 0.
    append_goaway(goaway, 5, ErrorCode::enhance_your_calm, "too_many_continuations");
    // 983041 is 0x000f0001; stream 0 names the connection's window rather than a stream's.
    append_window_update(window, 0, 983041);
    append_rst_stream(rst, 3, ErrorCode::stream_closed);
    append_data(data, 1, as_bytes("hi"), true);
    // PrioritySpec is {depends_on, exclusive, weight}: exclusive sets the top bit in 80000001 and
    // weight 200 is c8.
    append_priority(priority, 3, {1, true, 200});
    const Case cases[] = {
        {"our SETTINGS", s, "000012 04 00 00000000 0004 00100000 0005 00004000 0006 01000000"},
        {"SETTINGS ack", ack, "000000 04 01 00000000"},
        {"PING ack", ping, "000008 06 01 00000000 0102030405060708"},
        {"GOAWAY", goaway,
         "00001e 07 00 00000000 00000005 0000000b 746f6f5f6d616e795f636f6e74696e756174696f6e73"},
        {"WINDOW_UPDATE", window, "000004 08 00 00000000 000f0001"},
        {"RST_STREAM", rst, "000004 03 00 00000003 00000005"},
        {"DATA with END_STREAM", data, "000002 00 01 00000001 6869"},
        {"PRIORITY", priority, "000005 02 00 00000003 80000001 c8"},
    };
    // Both sides go through to_hex, so the expected text may hold spaces and a failure prints
    // readable hex.
    for (const Case& c : cases) EXPECT_EQ(to_hex(c.bytes), to_hex(from_hex(c.hex))) << c.what;
}

TEST(Frame, SplitsLargeHeaderBlocksIntoContinuations) {
    const std::string block(40, 'x');
    std::string out;
    // A maximum payload of 16 forces the 40-byte block into 16 + 16 + 8.
    append_header_block(out, 7, as_bytes(block), true, 16);
    // HEADERS(16, END_STREAM) + CONTINUATION(16) + CONTINUATION(8, END_HEADERS)
    ASSERT_EQ(out.size(), 3 * frame_header_size + 40);
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
    const FrameHeader first = parse_frame_header(p);
    // Each later header starts after the previous 9-byte header and its 16-byte payload.
    const FrameHeader second = parse_frame_header(p + 9 + 16);
    const FrameHeader third = parse_frame_header(p + 2 * 9 + 32);
    EXPECT_EQ(first.type, 1);
    // END_STREAM goes on the HEADERS frame alone, and END_HEADERS only on the last CONTINUATION.
    EXPECT_EQ(first.flags, flags::end_stream);
    EXPECT_EQ(first.length, 16u);
    EXPECT_EQ(second.type, 9);
    EXPECT_EQ(second.flags, 0);
    EXPECT_EQ(third.type, 9);
    EXPECT_EQ(third.flags, flags::end_headers);
    EXPECT_EQ(third.length, 8u);
    EXPECT_EQ(third.stream_id, 7u);

    std::string small;
    // A block that fits in one frame becomes a single HEADERS with END_HEADERS (04) and, with
    // end_stream false, no END_STREAM.
    append_header_block(small, 1, as_bytes("ab"), false, 16384);
    EXPECT_EQ(to_hex(small), "0000020104000000016162");
}

}  // namespace
}  // namespace plivand::http::h2
