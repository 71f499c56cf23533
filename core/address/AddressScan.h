// IPv4 addresses written in free text, as logs, reports and mails hold them.
//
// An address is four decimal numbers of 1 to 3 digits, each at most 255,
// joined by single dots. It stands on its own: no digit, and no dot that
// follows a digit, comes right before it; no digit, and no dot followed by a
// digit, comes right after it. So "1.2.3.4:80", "[1.2.3.4]", "v1.2.3.4",
// "::ffff:1.2.3.4" and "1.2.3.4." each hold 1.2.3.4, while "1.2.3.4.5",
// "311.2.3.4" and "1.2.3.256" hold no address. A number with leading zeros
// is read as decimal, as lookups read it: "010.2.3.4" is 10.2.3.4. Four
// numbers right after "NAME/" are a product's version, not an address
// ("Chrome/120.0.0.0" in a User-Agent): NAME is a letter followed by
// letters, digits, "_" or "-", at the line's start or after a blank, "(",
// '"', ";" or ",".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address/IPv6Text.h"

namespace Tessarune {

struct TAddressMatch {
    std::size_t Offset = 0;  // of the first digit
    std::size_t Length = 0;
    std::uint32_t Value = 0;  // first number most significant
    bool IPv6 = false;
    TIPv6Address Value6;

    std::size_t End() const { return Offset + Length; }
};

// Finds the addresses of one text in order. Only dots are searched for; the
// rules are checked around each dot that stands between two digits.
class TAddressScanner {
public:
    explicit TAddressScanner(std::string_view AText) : FText(AText) {}

    // The next address, false when there is none.
    bool Next(TAddressMatch& AMatch);

private:
    std::string_view FText;
    std::size_t FPosition = 0;  // where the search goes on: never inside a run of digits and dots
};

// Calls AFound(const TAddressMatch&) for each address in AText, in order.
template <typename TFound>
void ForEachAddress(std::string_view AText, TFound&& AFound)
{
    TAddressScanner Scanner(AText);
    for (TAddressMatch Match; Scanner.Next(Match);)
        AFound(Match);
}

// Which of a line's addresses count: those inside its Field-th field (from
// 1, fields separated by blanks and tabs as awk separates them; 0 for the
// whole line), and of those only the first when First.
struct TAddressSelection {
    std::size_t Field = 0;
    bool First = false;
    bool IPv6 = false;

    bool All() const { return Field == 0 && !First; }
};

// Where the AField-th field of ALine lies (from 1); empty at the line's end
// when it has fewer.
std::string_view FieldOf(std::string_view ALine, std::size_t AField);

// Calls AFound for each address of ALine, one line without its line end,
// that ASelection selects; the matches' offsets are from ALine's start.
template <typename TFound>
void ForEachSelectedAddress(std::string_view ALine, const TAddressSelection& ASelection, TFound&& AFound)
{
    const std::string_view Text = ASelection.Field > 0 ? FieldOf(ALine, ASelection.Field) : ALine;
    const std::size_t Offset = static_cast<std::size_t>(Text.data() - ALine.data());
    TAddressScanner Scanner(Text);
    for (TAddressMatch Match; Scanner.Next(Match);) {
        Match.Offset += Offset;
        AFound(Match);
        if (ASelection.First)
            return;
    }
}

// The addresses of a line too long to hold, given in pieces one after the
// other, found as ForEachSelectedAddress finds them in the whole line. A few
// bytes at a piece's end wait for the next piece, and a few before them are
// kept to tell what comes after them: memory stays that of one piece.
class TPiecewiseAddresses {
public:
    explicit TPiecewiseAddresses(const TAddressSelection& ASelection = {}) : FSelection(ASelection) {}

    // Takes the line's next piece, its last when ALast. Returns the part of
    // the line now settled, which follows the part the call before returned:
    // all the line has given when ALast, else all but a few bytes. AMatches
    // gets the selected addresses in it, offsets from its start. The part
    // is valid until the next call.
    std::string_view Feed(std::string_view APiece, bool ALast, std::vector<TAddressMatch>& AMatches);

private:
    bool Selected(std::size_t AOffset);
    void WalkFields(std::size_t AEnd);
    void KeepContext();

    TAddressSelection FSelection;
    // What stands for the line before the context, the context, then the
    // bytes not settled yet from FUnsettled on, then the piece.
    std::string FText;
    std::size_t FUnsettled = 0;
    std::size_t FSettled = 0;       // where the part the last call returned ends
    std::size_t FFieldsWalked = 0;  // FText's bytes whose fields are counted
    std::size_t FField = 0;         // the field the walked bytes end in; 0 before the first
    bool FInBlank = true;
    bool FFirstFound = false;
};

}  // namespace Tessarune
