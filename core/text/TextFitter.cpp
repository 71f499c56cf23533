#include "text/TextFitter.h"

#include <optional>
#include <stdexcept>

#include <unicode/uchar.h>

namespace Tessarune {

namespace {

// Characters that would show as something else, or as nothing. Operator
// names put a soft hyphen between blanks where they mean a dash.
std::optional<UChar32> Plain(UChar32 AChar)
{
    if (AChar == 0xA0)
        return UChar32(' ');
    if (AChar == 0xAD)
        return UChar32('-');
    switch (u_charType(AChar)) {
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return UChar32('?');
    case U_FORMAT_CHAR:  // zero-width and direction marks
        return std::nullopt;
    default:
        return AChar;
    }
}

}  // namespace

TTextFitter::TTextFitter()
{
    UErrorCode Status = U_ZERO_ERROR;
    UParseError Where;
    // Latin-ASCII leaves the acute accent and the ordinal indicators as
    // they are; "O´BRIEN" and "1º" read best as "O'BRIEN" and "1o".
    FToAscii.reset(icu::Transliterator::createFromRules(
        "ToAscii",
        u"::Any-Latin; ::Latin-ASCII; \\u00B4 > \\'; ::NFKD; ::[:Nonspacing Mark:] Remove;",
        UTRANS_FORWARD, Where, Status));
    if (U_FAILURE(Status))
        throw std::runtime_error(std::string("no ICU transliterator: ") + u_errorName(Status));
}

std::string TTextFitter::Fitted(std::string_view AText, bool ATrim)
{
    const icu::UnicodeString Text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(AText.data(), AText.size()));
    icu::UnicodeString Fitted;
    icu::UnicodeString Run;
    for (int32_t I = 0; I < Text.length(); I = Text.moveIndex32(I, 1)) {
        const std::optional<UChar32> Char = Plain(Text.char32At(I));
        if (!Char)
            continue;
        if (Encodable(*Char)) {
            AppendSpelled(Fitted, Run);
            Fitted.append(*Char);
        } else {
            Run.append(*Char);
        }
    }
    AppendSpelled(Fitted, Run);
    if (ATrim)
        Fitted.trim();
    std::string Result;
    Fitted.toUTF8String(Result);
    if (!FEncoding.Encode(Result))
        throw std::logic_error("a fitted text is not code page 936: " + Result);
    return Result;
}

bool TTextFitter::Encodable(UChar32 AChar)
{
    if (AChar >= 0x20 && AChar < 0x7F)
        return true;
    const auto [It, Added] = FEncodable.try_emplace(AChar, false);
    if (Added) {
        std::string Utf8;
        icu::UnicodeString(AChar).toUTF8String(Utf8);
        It->second = !u_iscntrl(AChar) && FEncoding.Encode(Utf8).has_value();
    }
    return It->second;
}

void TTextFitter::AppendSpelled(icu::UnicodeString& AFitted, icu::UnicodeString& ARun)
{
    if (ARun.isEmpty())
        return;
    FToAscii->transliterate(ARun);
    for (int32_t I = 0; I < ARun.length(); I = ARun.moveIndex32(I, 1)) {
        const UChar32 Char = ARun.char32At(I);
        AFitted.append(Encodable(Char) ? Char : UChar32('?'));
    }
    ARun.remove();
}

}  // namespace Tessarune
