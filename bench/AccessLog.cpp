// tessarune-bench-accesslog MEGABYTES SEED [IPV6-PERCENT]: a web server's
// access log in the combined log format, about MEGABYTES megabytes of it:
// each line starts with a random client address, IPv6 (in 2000::/4, written
// as RFC 5952 has it) for IPV6-PERCENT of them (default 0), else IPv4, and
// numbers stand elsewhere (times, paths, status codes, sizes, version
// numbers), none of them another address. The same arguments give the same
// log.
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

constexpr std::string_view Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view Methods[] = {"GET", "GET", "GET", "POST", "HEAD"};
constexpr std::string_view Statuses[] = {"200", "200", "200", "304", "404", "301", "500"};
constexpr std::string_view Agents[] = {
    "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.6478.126 "
    "Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Mobile/15E148 Safari/604.1",
    "curl/8.5.0",
    "Tessarune-Monitor/2.1 (+https://status.tessarune.example/about)",
};
constexpr std::string_view Referrers[] = {
    "-", "https://www.tessarune.example/", "https://search.example/results?q=ip+location&page=2",
    "https://news.tessarune.example/2026/06/17/index.html"};

class TLogWriter {
public:
    TLogWriter(std::uint32_t ASeed, std::uint32_t AIPv6Percent) : FRandom(ASeed), FIPv6Percent(AIPv6Percent) {}

    void Line(std::string& AOut)
    {
        // Without IPv6 the log is the same as ever: no draw for the family.
        if (FIPv6Percent > 0 && Below(100) < FIPv6Percent)
            IPv6(AOut);
        else
            IPv4(AOut);
        AOut += " - - [";
        Number(AOut, 1 + Below(28), 2);
        AOut.append("/").append(Pick(Months)).append("/2026:");
        Number(AOut, Below(24), 2);
        AOut += ':';
        Number(AOut, Below(60), 2);
        AOut += ':';
        Number(AOut, Below(60), 2);
        AOut.append(" +0800] \"").append(Pick(Methods)).append(" ");
        Path(AOut);
        AOut.append(" HTTP/1.1\" ").append(Pick(Statuses)).append(" ");
        Number(AOut, Below(250000));
        AOut.append(" \"").append(Pick(Referrers)).append("\" \"").append(Pick(Agents)).append("\"\n");
    }

private:
    std::uint32_t Below(std::uint32_t ALimit) { return FRandom() % ALimit; }

    void IPv4(std::string& AOut)
    {
        const std::uint32_t IP = FRandom();
        Number(AOut, IP >> 24);
        for (int Shift = 16; Shift >= 0; Shift -= 8) {
            AOut += '.';
            Number(AOut, (IP >> Shift) & 0xFFu);
        }
    }

    // A global unicast address as clients' addresses look: a random /64,
    // and an interface part that is random or mostly zero.
    void IPv6(std::string& AOut)
    {
        in6_addr Address{};
        for (int I = 0; I < 16; I += 4) {
            const std::uint32_t Word = FRandom();
            std::memcpy(Address.s6_addr + I, &Word, 4);
        }
        Address.s6_addr[0] = static_cast<std::uint8_t>(0x20 | (Address.s6_addr[0] & 0x0F));
        if (Below(2) == 0)
            std::memset(Address.s6_addr + 8, 0, 7);
        char Text[INET6_ADDRSTRLEN];
        AOut += inet_ntop(AF_INET6, &Address, Text, sizeof Text);
    }

    template <std::size_t ACount>
    std::string_view Pick(const std::string_view (&AChoices)[ACount])
    {
        return AChoices[Below(ACount)];
    }

    void Number(std::string& AOut, std::uint32_t AValue, int AWidth = 1)
    {
        char Digits[12];
        const auto [End, Error] = std::to_chars(Digits, Digits + sizeof Digits, AValue);
        (void)Error;
        for (int Pad = static_cast<int>(End - Digits); Pad < AWidth; ++Pad)
            AOut += '0';
        AOut.append(Digits, End);
    }

    void Path(std::string& AOut)
    {
        switch (Below(4)) {
        case 0:
            AOut += "/articles/2026/06/";
            Number(AOut, Below(100000));
            AOut += ".html?page=";
            Number(AOut, 1 + Below(12));
            break;
        case 1:
            AOut += "/static/app.";
            Number(AOut, FRandom());
            AOut += ".js";
            break;
        case 2:
            AOut += "/api/v2/items/";
            Number(AOut, Below(1000000));
            AOut += "/price?currency=CNY&amount=";
            Number(AOut, Below(10000));
            AOut += ".50";
            break;
        default:
            AOut += "/";
        }
    }

    std::mt19937 FRandom;
    std::uint32_t FIPv6Percent;
};

}  // namespace

int main(int AArgCount, char** AArgs)
{
    std::uint64_t Megabytes = 0;
    std::uint64_t Seed = 0;
    std::uint64_t IPv6Percent = 0;
    if (AArgCount < 3 || AArgCount > 4 || !ParseNumber(AArgs[1], Megabytes) || !ParseNumber(AArgs[2], Seed) ||
        (AArgCount == 4 && (!ParseNumber(AArgs[3], IPv6Percent) || IPv6Percent > 100))) {
        std::fprintf(stderr, "usage: tessarune-bench-accesslog MEGABYTES SEED [IPV6-PERCENT]\n");
        return 2;
    }
    TLogWriter Writer(static_cast<std::uint32_t>(Seed), static_cast<std::uint32_t>(IPv6Percent));
    std::string Out;
    for (std::uint64_t Written = 0; Written < Megabytes << 20;) {
        Writer.Line(Out);
        if (Out.size() >= (1u << 20)) {
            if (std::fwrite(Out.data(), 1, Out.size(), stdout) != Out.size()) {
                std::fprintf(stderr, "tessarune-bench-accesslog: cannot write the output\n");
                return 1;
            }
            Written += Out.size();
            Out.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
