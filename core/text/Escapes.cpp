#include "text/Escapes.h"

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

void AppendJsonText(std::string& AOut, std::string_view AText, std::string& AScratch)
{
    AScratch.clear();
    AppendRepairedUtf8(AScratch, AText);
    for (const char C : AScratch) {
        if (const std::string_view Escape = CommonEscape(C); !Escape.empty()) {
            AOut += Escape;
        } else if (C == '"') {
            AOut += "\\\"";
        } else if (static_cast<unsigned char>(C) < 0x20) {
            char Code[8];
            std::snprintf(Code, sizeof Code, "\\u%04x", static_cast<unsigned>(C));
            AOut += Code;
        } else {
            AOut += C;
        }
    }
}

}  // namespace Tessarune
