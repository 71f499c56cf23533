// Code page 936 to UTF-8 and back: decoding through the table the build
// writes from ICU, which must decode every byte sequence as ICU does.
#include <gtest/gtest.h>

#include <string>

#include <unicode/ucnv.h>

#include "text/CP936.h"

namespace {

using namespace Tessarune;

// ABytes as ICU's converter decodes them, to UTF-8.
std::string DecodeThroughIcu(const std::string& ABytes)
{
    UErrorCode Status = U_ZERO_ERROR;
    UConverter* Converter = ucnv_open(CP936Name, &Status);
    UConverter* Utf8 = ucnv_open("UTF-8", &Status);
    std::string Text(ABytes.size() * 3 + 16, '\0');
    char* Target = Text.data();
    const char* Source = ABytes.data();
    UChar Pivot[1024];
    UChar* PivotSource = Pivot;
    UChar* PivotTarget = Pivot;
    ucnv_convertEx(Utf8, Converter, &Target, Text.data() + Text.size(), &Source, Source + ABytes.size(), Pivot,
                   &PivotSource, &PivotTarget, Pivot + 1024, true, true, &Status);
    ucnv_close(Utf8);
    ucnv_close(Converter);
    EXPECT_TRUE(U_SUCCESS(Status)) << u_errorName(Status);
    Text.resize(static_cast<std::size_t>(Target - Text.data()));
    return Text;
}

TEST(CP936Test, DecodesAsTheExamplesShow)
{
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Text;
    } Cases[] = {
        {"two-byte characters", "\xD6\xD0\xB9\xFA\xB1\xB1\xBE\xA9", "中国北京"},
        {"ASCII between them", "A\xD6\xD0" "B\xB9\xFA" "C", "A中B国C"},
        {"a lead byte without its trail byte at the end", "\xD6\xD0\x81", "中\uFFFD"},
        {"a lead byte before a blank", "\x81 \xD6\xD0", "\uFFFD 中"},
        {"a lead byte before a zero byte", std::string("\x81\0A", 3), std::string("\uFFFD\0A", 5)},
        {"0x80 and 0xFF, one byte each", "\x80\xFF", "€\uF8F5"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(TCP936Encoding().Decode(Case.Bytes), Case.Text);
    }
}

// Every byte, every pair of bytes on its own, and all pairs back to back
// (where each pair's second byte meets the next pair's first).
TEST(CP936Test, TheTableDecodesEveryByteAndPairAsIcu)
{
    std::string AllPairs;
    int Differences = 0;
    for (unsigned First = 0; First < 0x100; ++First) {
        const std::string Single(1, static_cast<char>(First));
        EXPECT_EQ(DecodeCP936(Single), DecodeThroughIcu(Single)) << "byte " << First;
        for (unsigned Second = 0; Second < 0x100; ++Second) {
            const std::string Pair{static_cast<char>(First), static_cast<char>(Second)};
            AllPairs += Pair;
            if (DecodeCP936(Pair) != DecodeThroughIcu(Pair) && ++Differences <= 10)
                ADD_FAILURE() << "pair " << std::hex << (First << 8 | Second);
        }
    }
    EXPECT_EQ(Differences, 0);
    EXPECT_TRUE(DecodeCP936(AllPairs) == DecodeThroughIcu(AllPairs));
    EXPECT_TRUE(DecodeCP936(AllPairs.substr(1)) == DecodeThroughIcu(AllPairs.substr(1)));
}

TEST(CP936Test, LongTextsThereAndBack)
{
    TCP936Encoding Encoding;
    std::string Bytes;
    std::string Text;
    for (int I = 0; I < 100000; ++I) {
        Bytes += I % 3 == 0 ? "x" : "\xB3\xA4";
        Text += I % 3 == 0 ? "x" : "长";
    }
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
