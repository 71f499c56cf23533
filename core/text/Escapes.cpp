#include "text/Escapes.h"

#include <algorithm>
#include <cstdio>

#include "text/Utf8Text.h"

namespace Tessarune {

std::string_view CommonEscape(char AChar)
{
    switch (AChar) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        return {};
    }
}

namespace {

// Whether AChar goes into a JSON string as it is, with nothing to repair.
bool PlainJson(char AChar)
{
    const auto Byte = static_cast<unsigned char>(AChar);
    return Byte >= 0x20 && Byte < 0x80 && AChar != '"' && AChar != '\\';
}

}  // namespace

void AppendJsonText(std::string& AOut, std::string_view AText, std::string& AScratch)
{
    // A plain ASCII start (names, addresses and most texts are all of it)
    // goes out as it is.
    const std::size_t Plain =
        static_cast<std::size_t>(std::find_if_not(AText.begin(), AText.end(), PlainJson) - AText.begin());
    AOut.append(AText.substr(0, Plain));
    AText.remove_prefix(Plain);
    if (AText.empty())
        return;
    AScratch.clear();
    AppendRepairedUtf8(AScratch, AText);
    // Runs that need no escape go out whole.
    const std::string_view Text = AScratch;
    std::size_t RunStart = 0;
    for (std::size_t Pos = 0; Pos < Text.size(); ++Pos) {
        const char C = Text[Pos];
        if (C != '"' && C != '\\' && static_cast<unsigned char>(C) >= 0x20)
            continue;
        AOut.append(Text.substr(RunStart, Pos - RunStart));
        RunStart = Pos + 1;
        if (const std::string_view Escape = CommonEscape(C); !Escape.empty()) {
            AOut += Escape;
        } else if (C == '"') {
            AOut += "\\\"";
        } else {
            char Code[8];
            std::snprintf(Code, sizeof Code, "\\u%04x", static_cast<unsigned>(C));
            AOut += Code;
        }
    }
    AOut.append(Text.substr(RunStart));
}

}  // namespace Tessarune
