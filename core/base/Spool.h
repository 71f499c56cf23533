// A text too long to hold in memory, such as a line that has no end in
// sight, kept in a temporary file that no other program sees and that goes
// when the spool does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace Tessarune {

class TSpool {
public:
    TSpool() = default;
    ~TSpool();
    TSpool(const TSpool&) = delete;
    TSpool& operator=(const TSpool&) = delete;

    // Raises std::runtime_error when the temporary file cannot be written.
    void Append(std::string_view AText);
    // Calls AChunk(std::string_view) for the text in order, a chunk of a
    // fixed small size at a time. Raises std::runtime_error when it cannot
    // be read back.
    void ForEachChunk(const std::function<void(std::string_view)>& AChunk);
    // Empties the spool.
    void Clear();

private:
    std::FILE* FFile = nullptr;
};

}  // namespace Tessarune
