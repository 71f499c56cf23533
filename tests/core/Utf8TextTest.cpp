// Texts written for people and other programs: bytes that are not UTF-8
// repaired one by one, and widths in terminal columns.
#include <gtest/gtest.h>

#include "text/Utf8Text.h"

namespace {

using namespace Tessarune;

TEST(Utf8TextTest, EachBadByteBecomesAReplacementCharacter)
{
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string Text;
        std::string Repaired;
    } Cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"中国 €", "中国 €"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the basic plane
        {"a\xFFz", "a" + R + "z"},
        {"\xE4\xB8", R + R},                        // cut short at the end
        {"\xE4\xB8z", R + R + "z"},                  // cut short before ASCII
        {"\xC0\xAF", R + R},                        // overlong
        {"\xED\xA0\x80", R + R + R},                // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
        {"\x80\x80中", R + R + "中"},                 // stray continuation bytes
        {"\xD6\xD0\xB9\xFA", R + "й" + R},         // code page 936 for 中国
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(RepairedUtf8(Case.Text), Case.Repaired);
    }
}

TEST(Utf8TextTest, DisplayWidthCountsWideCharactersTwice)
{
    const struct {
        const char* Text;
        std::size_t Width;
    } Cases[] = {
        {"", 0},
        {"Tsrnetwork, Inc.", 16},
        {"中国", 4},
        {"澳大利亚 Tsrnetwork", 19},
        {"ＡＢ", 4},          // fullwidth forms
        {"한국", 4},
        {"ｶﾅ", 2},           // halfwidth forms
        {"é", 1},
        {"e\u0301", 1},      // e and a combining acute accent
        {"·", 1},            // ambiguous width
        {"\xFF\xFE", 2},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(DisplayWidth(Case.Text), Case.Width);
    }
}

}  // namespace
