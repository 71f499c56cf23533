// tessarune-bench-lines N SEED: N dotted IPv4 addresses drawn uniformly from
// the whole address space, one a line; the same N and SEED give the same lines.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

bool ParseNumber(std::string_view AText, std::uint64_t& AValue)
{
    const auto [Ptr, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
    return !AText.empty() && Error == std::errc() && Ptr == AText.data() + AText.size();
}

void AppendOctet(std::string& AText, unsigned AOctet)
{
    char Digits[3];
    const auto [End, Error] = std::to_chars(Digits, Digits + sizeof Digits, AOctet);
    (void)Error;
    AText.append(Digits, End);
}

}  // namespace

int main(int AArgCount, char** AArgs)
{
    std::uint64_t Count = 0;
    std::uint64_t Seed = 0;
    if (AArgCount != 3 || !ParseNumber(AArgs[1], Count) || !ParseNumber(AArgs[2], Seed)) {
        std::fprintf(stderr, "usage: tessarune-bench-lines N SEED\n");
        return 2;
    }
    // mt19937's output is fixed by the standard, unlike the distributions'.
    std::mt19937 Random(static_cast<std::uint32_t>(Seed));
    std::string Out;
    for (std::uint64_t I = 0; I < Count; ++I) {
        const std::uint32_t IP = static_cast<std::uint32_t>(Random());
        AppendOctet(Out, IP >> 24);
        Out += '.';
        AppendOctet(Out, (IP >> 16) & 0xFFu);
        Out += '.';
        AppendOctet(Out, (IP >> 8) & 0xFFu);
        Out += '.';
        AppendOctet(Out, IP & 0xFFu);
        Out += '\n';
        if (Out.size() >= (1u << 20) || I + 1 == Count) {
            if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size()) {
                std::fprintf(stderr, "tessarune-bench-lines: cannot write the output\n");
                return 1;
            }
            Out.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
