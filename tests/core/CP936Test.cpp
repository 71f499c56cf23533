// Code page 936 to UTF-8 and back: texts of any length go through the
// converter in pieces, and a piece may end inside a character.
#include <gtest/gtest.h>

#include <string>

#include "text/CP936.h"

namespace {

using namespace Tessarune;

TEST(CP936Test, PiecesDecodeAsTheWhole)
{
    TCP936Encoding Encoding;
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Text;
    } Cases[] = {
        {"two-byte characters", "\xD6\xD0\xB9\xFA\xB1\xB1\xBE\xA9", "中国北京"},
        {"ASCII between them", "A\xD6\xD0" "B\xB9\xFA" "C", "A中B国C"},
        {"a lead byte without its trail byte at the end", "\xD6\xD0\x81", "中\uFFFD"},
        {"a lead byte before a blank", "\x81 \xD6\xD0", "\uFFFD 中"},
        {"0x80 and 0xFF, one byte each", "\x80\xFF", "€\uF8F5"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Encoding.Decode(Case.Bytes), Case.Text);
        for (const std::size_t Piece : {1, 2, 3, 5})
            EXPECT_EQ(Encoding.Decode(Case.Bytes, Piece), Case.Text) << "pieces of " << Piece;
    }
}

TEST(CP936Test, LongTextsInManyPieces)
{
    TCP936Encoding Encoding;
    std::string Bytes;
    std::string Text;
    for (int I = 0; I < 100000; ++I) {
        Bytes += I % 3 == 0 ? "x" : "\xB3\xA4";
        Text += I % 3 == 0 ? "x" : "长";
    }
    EXPECT_TRUE(Encoding.Decode(Bytes, 4097) == Text);
    EXPECT_TRUE(Encoding.Decode(Bytes) == Text);
    EXPECT_EQ(Encoding.Encode(Text), Bytes);
}

// Characters the code page lacks are refused, never dropped: the converter
// would skip the invisible ones (default ignorable) without a word.
TEST(CP936Test, CharactersTheCodePageLacksAreRefusedEvenInvisibleOnes)
{
    TCP936Encoding Encoding;
    const struct {
        const char* Text;
        char32_t Missing;
    } Cases[] = {
        {"A\u200BZ", U'\u200B'},  // zero width space
        {"A\uFEFFZ", U'\uFEFF'},  // zero width no-break space
        {"A\u2060Z", U'\u2060'},  // word joiner
        {"中\u00AD国", U'\u00AD'},  // soft hyphen
        {"ไทย", U'\u0E44'},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(Encoding.Encode(Case.Text), std::nullopt);
        EXPECT_EQ(Encoding.FirstMissing(Case.Text), Case.Missing);
    }
    EXPECT_EQ(Encoding.Encode("中国 €"), "\xD6\xD0\xB9\xFA \x80");
}

}  // namespace
