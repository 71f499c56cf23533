// A text inside a JSON string: repaired to UTF-8 and escaped, appended to
// what the output holds, whichever byte a run of plain ones stops at.
#include <gtest/gtest.h>

#include "text/Escapes.h"

namespace {

using namespace Tessarune;

TEST(EscapesTest, JsonTextIsRepairedAndEscapedRunByRun)
{
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string Text;
        std::string Json;
    } Cases[] = {
        {"", ""},
        {"plain ASCII, 1.2.3.4", "plain ASCII, 1.2.3.4"},
        {"\"quoted\"", "\\\"quoted\\\""},
        {"back\\slash\\", "back\\\\slash\\\\"},
        {"\ttab\nline\rend", "\\ttab\\nline\\rend"},
        {"\x01\x1F\x7F", "\\u0001\\u001f\x7F"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"中国 Cloudflare", "中国 Cloudflare"},
        {"ab\xFF", "ab" + R},
        {"\xE4\xB8", R + R},
        {"a\"中\xFF\\b", "a\\\"中" + R + "\\\\b"},
        {"Côte \"d'Ivoire\"\n", "Côte \\\"d'Ivoire\\\"\\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        std::string Out = "{\"x\":\"";
        std::string Scratch = "left over";
        AppendJsonText(Out, Case.Text, Scratch);
        EXPECT_EQ(Out, "{\"x\":\"" + Case.Json);
    }
}

}  // namespace
