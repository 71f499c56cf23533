// The one place where the commands look up a text: all they learn about it
// comes through TLocator, so that another kind of reader can take its place.
#pragma once

#include <string>
#include <string_view>

namespace Tessarune {

class TQQWry;

// What a lookup tells about one text. All texts are empty when Found is false.
struct TLocation {
    bool Found = false;
    std::string Location;  // country and local text joined, as TQQWry::Find gives it
    std::string Country;   // the record's texts, trimmed of codes 0 to 32 at both ends
    std::string Local;
    std::string Start;  // the range's addresses, plain dotted
    std::string End;
};

class TLocator {
public:
    explicit TLocator(TQQWry& AReader) : FReader(AReader) {}

    // Looks up AText (an address, by the reader's rules). With ARecord false
    // only Found and Location are filled, which is all a lookup costs; the
    // record's texts and addresses cost a little more.
    const TLocation& Find(std::string_view AText, bool ARecord);

private:
    TQQWry& FReader;
    std::string FText;
    TLocation FLocation;
};

// AText without codes 0 to 32 at either end.
std::string_view TrimControls(std::string_view AText);

}  // namespace Tessarune
