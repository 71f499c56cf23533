// The location texts as they are handed out: the publisher mark removed, the
// two texts joined, blanks trimmed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Tessarune {

// The publisher's web domain, which the files we publish write into location
// texts; removed, in any letter case, from every text handed out. A reader
// takes another mark for files of other publishers.
inline constexpr std::string_view PublisherMark = "TSR.TEST";

// A publisher mark that cannot be one: empty, or with a character that is not
// printable ASCII (blanks and control characters included).
class EQQWryMark : public std::invalid_argument {
public:
    explicit EQQWryMark(std::string_view AMark);
};

// Raises EQQWryMark unless AMark can be a publisher mark.
void CheckPublisherMark(std::string_view AMark);

// Whether AText holds AMark, in any ASCII letter case.
bool HoldsMark(std::string_view AText, std::string_view AMark);

// Every occurrence of AMark removed from AText, ignoring ASCII letter case.
std::string RemovePublisherMark(std::string_view AText, std::string_view AMark = PublisherMark);
void RemovePublisherMarkInPlace(std::string& AText, std::string_view AMark = PublisherMark);

// The location as a lookup gives it: ACountry followed directly by ALocal,
// every AMark removed, then codes 0 to 32 trimmed from both ends.
void JoinLocation(std::string_view ACountry, std::string_view ALocal, std::string_view AMark,
                  std::string& ALocation);

}  // namespace Tessarune
