// tessarune-bench-lines N SEED [ipv6]: N dotted IPv4 addresses drawn
// uniformly from the whole address space, one a line; with "ipv6", IPv6
// addresses drawn uniformly from 2000::/4, where the registries allocate,
// written as RFC 5952 has it. The same arguments give the same lines.
#include <arpa/inet.h>

#include <charconv>
#include <cstring>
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

void AppendIPv4(std::mt19937& ARandom, std::string& AOut)
{
    const std::uint32_t IP = static_cast<std::uint32_t>(ARandom());
    AppendOctet(AOut, IP >> 24);
    AOut += '.';
    AppendOctet(AOut, (IP >> 16) & 0xFFu);
    AOut += '.';
    AppendOctet(AOut, (IP >> 8) & 0xFFu);
    AOut += '.';
    AppendOctet(AOut, IP & 0xFFu);
    AOut += '\n';
}

void AppendIPv6(std::mt19937& ARandom, std::string& AOut)
{
    in6_addr Address{};
    for (int I = 0; I < 16; I += 4) {
        const std::uint32_t Word = static_cast<std::uint32_t>(ARandom());
        std::memcpy(Address.s6_addr + I, &Word, 4);
    }
    Address.s6_addr[0] = static_cast<std::uint8_t>(0x20 | (Address.s6_addr[0] & 0x0F));
    char Text[INET6_ADDRSTRLEN];
    AOut.append(inet_ntop(AF_INET6, &Address, Text, sizeof Text)).append("\n");
}

// Writes what AOut holds once it is a block, or when ALast.
bool Flush(std::string& AOut, bool ALast)
{
    if (AOut.size() < (1u << 20) && !ALast)
        return true;
    if (std::fwrite(AOut.data(), 1, AOut.size(), stdout) != AOut.size()) {
        std::fprintf(stderr, "tessarune-bench-lines: cannot write the output\n");
        return false;
    }
    AOut.clear();
    return true;
}

}  // namespace

int main(int AArgCount, char** AArgs)
{
    std::uint64_t Count = 0;
    std::uint64_t Seed = 0;
    if (AArgCount < 3 || AArgCount > 4 || !ParseNumber(AArgs[1], Count) || !ParseNumber(AArgs[2], Seed) ||
        (AArgCount == 4 && std::string_view(AArgs[3]) != "ipv6")) {
        std::fprintf(stderr, "usage: tessarune-bench-lines N SEED [ipv6]\n");
        return 2;
    }
    const bool IPv6 = AArgCount == 4;
    // mt19937's output is fixed by the standard, unlike the distributions'.
    std::mt19937 Random(static_cast<std::uint32_t>(Seed));
    std::string Out;
    for (std::uint64_t I = 0; I < Count; ++I) {
        if (IPv6)
            AppendIPv6(Random, Out);
        else
            AppendIPv4(Random, Out);
        if (!Flush(Out, I + 1 == Count))
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
