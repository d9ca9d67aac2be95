/*
 * Exercises the growable text buffer: appending, bounded formatting, escaping, reading back and
 * handing the text over. Appends go in at the end pointer while reads move a separate cursor, so a
 * buffer can be filled, read and rewound. The tests hold it in an owning pointer, except the
 * detach test, which frees it by hand midway.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zyr/textbuf.h"

namespace {
// Frees the buffer on each way out of a test, including the early return of a failed ASSERT.
struct BufferFree {
    void operator()(ZYRTextBuffer* tb) const { zyr_tb_free(tb); }
};
using Buffer = std::unique_ptr<ZYRTextBuffer, BufferFree>;
std::string text(const Buffer& tb) { return zyr_tb_text(tb.get()); }
}  // namespace

TEST(TextBuffer, GrowsAndStaysTerminated) {
    Buffer tb(zyr_tb_new());
    EXPECT_EQ(tb->capacity, 128);
    std::vector<int> capacities{tb->capacity};
    for (int i = 0; i < 200; ++i) {
        zyr_tb_put_char(tb.get(), 'a' + i % 26);
        if (tb->capacity != capacities.back()) capacities.push_back(tb->capacity);
        ASSERT_EQ(*tb->end, 0);
    }
    EXPECT_EQ(capacities, (std::vector<int>{128, 256}));
    EXPECT_EQ(zyr_tb_length(tb.get()), 200);
    EXPECT_EQ(std::strlen(zyr_tb_text(tb.get())), 200u);
    zyr_tb_put_char(tb.get(), 0);  // appends nothing
    zyr_tb_put_text(tb.get(), nullptr);
    zyr_tb_put_bytes(tb.get(), "xyz", 2);
    EXPECT_EQ(zyr_tb_length(tb.get()), 202);
    std::string big(1000, 'b');
    zyr_tb_put_text(tb.get(), big.c_str());
    // Doubling 256 to 512 could not hold 202 + 1000 bytes, so the capacity grows by the length of
    // the text: 256 + 1000.
    EXPECT_EQ(tb->capacity, 1256);
    zyr_tb_reset(tb.get());
    EXPECT_EQ(tb->capacity, 128);
    EXPECT_EQ(text(tb), "");
    EXPECT_EQ(zyr_tb_dup(tb.get()), nullptr);
}

// A formatted write that the bounded formatter cuts advances by what it wrote, so the
// text stays whole and terminated.
TEST(TextBuffer, FormattedWritesAdvanceByBytesWritten) {
    Buffer tb(zyr_tb_new());
    EXPECT_EQ(zyr_tb_printf1(tb.get(), "<%d>", 42), 4);
    std::string long_text(100, 'x');
    // The one-argument form stops at 31 bytes and the two-argument form below at 63, which leaves
    // no room for the y; 4 + 31 + 63 gives 98.
    EXPECT_EQ(zyr_tb_printf1(tb.get(), "%s", long_text.c_str()), 31);
    EXPECT_EQ(zyr_tb_length(tb.get()), 35);
    EXPECT_EQ(text(tb), "<42>" + std::string(31, 'x'));
    EXPECT_EQ(zyr_tb_printf2(tb.get(), "%s%s", long_text.c_str(), "y"), 63);
    EXPECT_EQ(zyr_tb_length(tb.get()), 98);
    EXPECT_EQ(std::strlen(zyr_tb_text(tb.get())), 98u);
    zyr_tb_put_int(tb.get(), -7);
    EXPECT_EQ(text(tb).substr(98), "-7");
}

TEST(TextBuffer, EscapesAndQuotes) {
    Buffer plain(zyr_tb_new());
    zyr_tb_put_quoted(plain.get(), "say \"hi\" \\ ok");
    EXPECT_EQ(text(plain), "\"say \\\"hi\\\" \\\\ ok\"");
    Buffer quoted(zyr_tb_new_quoted());
    EXPECT_EQ(quoted->flags & ZYR_TB_QUOTED, ZYR_TB_QUOTED);
    zyr_tb_put_quoted(quoted.get(), "it's");
    EXPECT_EQ(text(quoted), "'it''s'");
    Buffer special(zyr_tb_new());
    // A given set replaces the default one: the semicolon gets a backslash and the double quote
    // does not. With a null set, as in the wide call below, the quote is escaped.
    zyr_tb_put_escaped(special.get(), "a;b\"c", ";");
    EXPECT_EQ(text(special), "a\\;b\"c");
    const zyr_wchar wide[] = {'a', 0x122, '"', 0};  // 0x122: low byte '"'
    // Narrowing to the low byte comes before the escape check, so 0x122 turns into a quote and
    // gains a backslash like the real one.
    zyr_tb_put_escaped_w(special.get(), wide, nullptr);
    EXPECT_EQ(text(special), "a\\;b\"ca\\\"\\\"");
    zyr_tb_set_escape(special.get(), 0);
    zyr_tb_put_escaped(special.get(), "\"", nullptr);
    EXPECT_EQ(text(special).back(), '"');
}

TEST(TextBuffer, ReadsCharactersBlocksAndLines) {
    Buffer tb(zyr_tb_new());
    zyr_tb_put_text(tb.get(), "a\r\nb");
    EXPECT_STREQ(zyr_tb_next_line(tb.get()), "a");
    EXPECT_STREQ(zyr_tb_next_line(tb.get()), "b");
    EXPECT_EQ(zyr_tb_next_line(tb.get()), nullptr);

    Buffer lines(zyr_tb_new());
    zyr_tb_put_text(lines.get(), "first line\r\nsecond\n\xff");
    // Room for five characters and the terminator. The piece " line" fills it before the line end
    // is reached, so the CR LF is read next as an empty line.
    char out[6];
    std::vector<std::string> got;
    while (zyr_tb_read_line(lines.get(), out, sizeof out) != nullptr) got.push_back(out);
    EXPECT_EQ(got, (std::vector<std::string>{"first", " line", "", "secon", "d", "\xff"}));

    zyr_tb_rewind(lines.get());
    EXPECT_EQ(zyr_tb_getc(lines.get()), 'f');
    char block[4];
    EXPECT_STREQ(zyr_tb_read(lines.get(), block, sizeof block), "irs");
    EXPECT_EQ(zyr_tb_read(lines.get(), block, 0), block);
    // The value -1 alone does not tell the byte 0xFF from the end; the null from the block read
    // does.
    lines->cursor = lines->end - 1;
    EXPECT_EQ(zyr_tb_getc(lines.get()), -1);  // the byte 0xFF
    EXPECT_EQ(zyr_tb_getc(lines.get()), -1);  // the end
    EXPECT_EQ(zyr_tb_read(lines.get(), block, sizeof block), nullptr);
}

TEST(TextBuffer, DetachHandsOverTheText) {
    ZYRTextBuffer* tb = zyr_tb_new();
    zyr_tb_put_text(tb, "kept");
    char* dup = zyr_tb_dup(tb);
    // From here the text belongs to the caller, so freeing the buffer leaves it intact.
    char* owned = zyr_tb_detach(tb);
    zyr_tb_free(tb);
    EXPECT_STREQ(owned, "kept");
    EXPECT_STREQ(dup, "kept");
    std::free(owned);
    std::free(dup);
}
