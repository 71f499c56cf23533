// tessarune-mmdb-lookup MMDB [KEY...]: what "tessarune-cli lookup" does, with
// libmaxminddb. Reads standard input line by line and prints, for every line
// that is not empty, LINE----VALUE: the record's text under the keys given
// (country_code when none are), empty when the address is not in the
// database or the line is no address.
//
// The records of the country editions the benchmark uses are maps with one
// key, {"country_code": "AU"}; Tessarune's own hold country names zh-CN.
#include <maxminddb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>

namespace {

constexpr std::size_t OutputBlockSize = 1 << 20;

// Appends the country code of the address in ALine to AOutput; nothing when
// there is none.
void AppendCountryCode(MMDB_s& ADatabase, const char* ALine, const char* const* APath, std::string& AOutput)
{
    int AddressError = 0;
    int DatabaseError = MMDB_SUCCESS;
    MMDB_lookup_result_s Result = MMDB_lookup_string(&ADatabase, ALine, &AddressError, &DatabaseError);
    if (AddressError != 0 || DatabaseError != MMDB_SUCCESS || !Result.found_entry)
        return;
    MMDB_entry_data_s Data;
    if (MMDB_aget_value(&Result.entry, &Data, APath) != MMDB_SUCCESS ||
        !Data.has_data || Data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return;
    AOutput.append(Data.utf8_string, Data.data_size);
}

}  // namespace

int main(int AArgCount, char** AArgs)
{
    if (AArgCount < 2) {
        std::fprintf(stderr, "usage: tessarune-mmdb-lookup DATABASE.mmdb [KEY...] < LINES\n");
        return 2;
    }
    // The record's value under the keys given, country_code by default.
    std::vector<const char*> Path(AArgs + 2, AArgs + AArgCount);
    if (Path.empty())
        Path.push_back("country_code");
    Path.push_back(nullptr);
    MMDB_s Database;
    if (const int Status = MMDB_open(AArgs[1], MMDB_MODE_MMAP, &Database); Status != MMDB_SUCCESS) {
        std::fprintf(stderr, "tessarune-mmdb-lookup: %s: %s\n", AArgs[1], MMDB_strerror(Status));
        return 1;
    }
    // Output in blocks of about OutputBlockSize, as tessarune-cli writes it,
    // so that the two differ in their lookups and not in their writing.
    std::string Output;
    Output.reserve(2 * OutputBlockSize);
    bool Written = true;
    const auto Flush = [&] {
        Written = Written && std::fwrite(Output.data(), 1, Output.size(), stdout) == Output.size();
        Output.clear();
    };

    char* Line = nullptr;
    std::size_t Capacity = 0;
    ssize_t Length;
    while ((Length = getline(&Line, &Capacity, stdin)) >= 0) {
        if (Length > 0 && Line[Length - 1] == '\n')
            Line[--Length] = '\0';
        if (Length > 0 && Line[Length - 1] == '\r')
            Line[--Length] = '\0';
        if (Length == 0)
            continue;
        Output.append(Line, static_cast<std::size_t>(Length));
        Output += "----";
        AppendCountryCode(Database, Line, Path.data(), Output);
        Output += '\n';
        if (Output.size() >= OutputBlockSize)
            Flush();
    }
    Flush();
    std::free(Line);
    MMDB_close(&Database);
    if (std::ferror(stdin) || !Written || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tessarune-mmdb-lookup: cannot read the input or write the output\n");
        return 1;
    }
    return 0;
}
