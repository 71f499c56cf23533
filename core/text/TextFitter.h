// Texts made storable in code page 936, which the database layout uses, as
// the sample data's texts are.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "text/CP936.h"

namespace Tessarune {

// Each run of characters that code page 936 lacks is spelled in ASCII
// (Any-Latin, Latin-ASCII, accents dropped, "´" as "'"), and whatever still
// does not fit becomes "?". Characters the code page has, such as "é" or
// Cyrillic, stay. A no-break space becomes a blank and a soft hyphen a
// hyphen; zero-width and direction marks are dropped; control characters
// become "?".
class TTextFitter {
public:
    TTextFitter();

    // AText (valid UTF-8) fitted, blanks at either end kept.
    std::string Fit(std::string_view AText) { return Fitted(AText, false); }
    // AText (valid UTF-8) fitted, without white space at either end.
    std::string FitTrimmed(std::string_view AText) { return Fitted(AText, true); }

private:
    std::string Fitted(std::string_view AText, bool ATrim);
    bool Encodable(UChar32 AChar);
    void AppendSpelled(icu::UnicodeString& AFitted, icu::UnicodeString& ARun);

    TCP936Encoding FEncoding;
    std::unique_ptr<icu::Transliterator> FToAscii;
    std::unordered_map<UChar32, bool> FEncodable;
};

}  // namespace Tessarune
