// The commands of tessarune-cli. Each returns the process's exit status and
// lets EFOpenError, EQQWry and EFCreateError through to the caller.
#pragma once

#include <string>
#include <vector>

namespace Tessarune {

struct TPackOptions {
    std::string Publisher;
    std::string Edition;
    std::string Input;
    std::string Output;
};

int RunLookup(const std::string& ADatabase, const std::vector<std::string>& AAddresses);
int RunInfo(const std::string& ADatabase);
int RunDump(const std::string& ADatabase);
int RunPack(const TPackOptions& AOptions);

}  // namespace Tessarune
