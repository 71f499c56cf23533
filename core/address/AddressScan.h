// Addresses written in free text, as logs, reports and mails hold them.
//
// An IPv4 address is four decimal numbers of 1 to 3 digits, each at most
// 255, joined by single dots. It stands on its own: no digit, and no dot
// that follows a digit, comes right before it; no digit, and no dot
// followed by a digit, comes right after it. So "1.2.3.4:80", "[1.2.3.4]",
// "v1.2.3.4", "::ffff:1.2.3.4" and "1.2.3.4." each hold 1.2.3.4, while
// "1.2.3.4.5", "311.2.3.4" and "1.2.3.256" hold no address. A number with
// leading zeros is read as decimal, as lookups read it: "010.2.3.4" is
// 10.2.3.4. Four numbers right after "NAME/" are a product's version, not an
// address ("Chrome/120.0.0.0" in a User-Agent): NAME is a letter followed
// by letters, digits, "_" or "-", at the line's start or after a blank, "(",
// '"', ";" or ",".
//
// IPv6 addresses are found only when asked for. One is read from a run of
// hexadecimal digits and colons, and of dots that stand between two decimal
// digits (for an IPv4 tail), taken as long as it goes. A single ":" at
// either end of the run, not part of a "::", is punctuation and left out
// ("ip:2001:db8::1", "2001:db8::1: refused"). What is left is an address
// when all of these hold:
//  - it is an address as a whole, in a form StrToIPv6 reads without a zone:
//    a run is never cut to make one. So "abcd2001:db8::1", "2001:db8::12345",
//    "1:2:3:4:5:6:7:8:9" and "1::2::3" hold none, and "2001:db8::1:443" is
//    the address 2001:db8::1:443: a port goes after brackets,
//    "[2001:db8::1]:443". Without "::" it takes eight groups, so that MAC
//    addresses ("00:1a:2b:3c:4d:5e") and times ("12:34:56", "12:34:56.789")
//    are none;
//  - no letter, digit or "_" comes right before or after it, nor a "." that
//    follows a letter or digit before it, or is followed by one after it:
//    "std::string", "x2001:db8::1", "2001:db8::1g", "fe80::1.x" hold none;
//  - written with "::", it holds a decimal digit: "::" alone, and "a::b"
//    or "dead::beef" as code names things, are none;
//  - its groups are not eight of two digits each, as hardware names
//    (EUI-64, Fibre Channel's WWNs) are written: "50:06:01:60:3b:a0:1a:2f"
//    is none.
// So "[2001:db8::1]:443", "http://[2001:db8::1]/x", "2001:db8::/32" and
// "for=2001:db8::1, 2001:db8::2,2001:db8::3" hold their addresses. A zone
// is no part of the address: "fe80::1%eth0" holds fe80::1. An IPv4 address
// inside an IPv6 one is not found apart: "::ffff:1.2.3.4" is one IPv6
// address, ::ffff:1.2.3.4. Runs that are no IPv6 address keep the IPv4
// addresses they hold: "1.2.3.4:80" and "::ffff:01.2.3.4" hold 1.2.3.4 and
// 01.2.3.4 as they do without IPv6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address/IPv6Text.h"

namespace Tessarune {

struct TAddressMatch {
    std::size_t Offset = 0;  // of the first character
    std::size_t Length = 0;
    std::uint32_t Value = 0;  // an IPv4 address's, first number most significant; 0 for IPv6
    bool IPv6 = false;
    TIPv6Address Value6;  // an IPv6 address's

    std::size_t End() const { return Offset + Length; }
};

// Finds the addresses of one text in order, IPv6 addresses too when
// AIPv6. Only dots are searched for, and colons for IPv6; the rules are
// checked around each dot that stands between two digits, and each colon.
class TAddressScanner {
public:
    explicit TAddressScanner(std::string_view AText, bool AIPv6 = false) : FText(AText), FIPv6(AIPv6) {}

    // The next address, false when there is none.
    bool Next(TAddressMatch& AMatch) { return FIPv6 ? NextOfBoth(AMatch) : NextIPv4(AMatch); }

private:
    bool NextOfBoth(TAddressMatch& AMatch);
    bool NextIPv4(TAddressMatch& AMatch);
    bool NextIPv6(TAddressMatch& AMatch);

    std::string_view FText;
    std::size_t FPosition = 0;  // where the search goes on: never inside a run of digits and dots
    bool FIPv6 = false;
    // With IPv6: where its search goes on, never inside a run, and the next
    // address of each family found but not given yet.
    bool FHasIPv4 = false;
    bool FHasIPv6 = false;
    std::size_t FPosition6 = 0;
    TAddressMatch FNextIPv4;
    TAddressMatch FNextIPv6;
};

// Calls AFound(const TAddressMatch&) for each address in AText, in order;
// IPv6 addresses too when AIPv6.
template <typename TFound>
void ForEachAddress(std::string_view AText, bool AIPv6, TFound&& AFound)
{
    TAddressScanner Scanner(AText, AIPv6);
    for (TAddressMatch Match; Scanner.Next(Match);)
        AFound(Match);
}

template <typename TFound>
void ForEachAddress(std::string_view AText, TFound&& AFound)
{
    ForEachAddress(AText, false, std::forward<TFound>(AFound));
}

// Which of a line's addresses count: those inside its Field-th field (from
// 1, fields separated by blanks and tabs as awk separates them; 0 for the
// whole line), and of those only the first when First; IPv6 addresses as
// well as IPv4 ones when IPv6.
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
    TAddressScanner Scanner(Text, ASelection.IPv6);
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
