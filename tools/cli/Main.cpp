// tessarune-cli: IPv4 locations from a database in the QQWry layout, for
// scripts and long lists.
//
// Exit status: 0 success; 1 the database cannot be opened or read, or pack
// refuses its input; 2 a usage error.
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "QQWry.h"

namespace {

// A usage error is anything App.parse rejects; failures while running a command give ExitFailure.
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

void AddDatabaseOptions(CLI::App& ACommand, Tessarune::TDatabaseOptions& ADatabase)
{
    // When --db is not given, Path stays empty and is passed on as it is.
    ACommand.add_option("--db", ADatabase.Path, "Database file (default: QQWry.dat in the current directory)");
    ACommand
        .add_option("--mark", ADatabase.Mark,
                    "Publisher mark removed from the texts, in any letter case (default: " +
                        std::string(Tessarune::PublisherMark) + ")")
        ->check([](const std::string& AMark) {
            // CLI11 treats an empty string from a check as success and any other text as the error
            // to print. The mark's exception message therefore becomes the usage error.
            try {
                Tessarune::CheckPublisherMark(AMark);
                return std::string();
            } catch (const Tessarune::EQQWryMark& Error) {
                return std::string(Error.what());
            }
        });
}

// Used to switch lookup to line-buffered mode on a terminal, so answers appear as lines are typed.
bool OutputIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout));
#else
    return isatty(fileno(stdout));
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Tessarune;

    CLI::App App{"Tessarune: where IPv4 addresses belong, from a database in the QQWry layout",
                 "tessarune-cli"};
    // Exactly one subcommand is required, which lets the dispatch below treat pack as the one left
    // over.
    App.require_subcommand(1);

    // One TDatabaseOptions serves all three reading commands, since only one subcommand runs; the
    // mark starts as PublisherMark.
    TDatabaseOptions Database{{}, std::string(PublisherMark)};
    std::vector<std::string> Addresses;
    CLI::App* Lookup = App.add_subcommand(
        "lookup",
        "Prints ADDRESS----LOCATION for each address argument, or for each line of standard "
        "input when there is none; empty lines are skipped, the location is empty when not found");
    AddDatabaseOptions(*Lookup, Database);
    Lookup->add_option("ADDRESS", Addresses, "Addresses to look up");
    // Threads defaults to one for each core; an explicit value must be from 1 to 1024.
    TBatchOptions Batch{DefaultThreads()};
    Lookup
        ->add_option("--threads", Batch.Threads,
                     "Threads that look up standard input's lines at once (default: one for each core); "
                     "the output is the same")
        ->check(CLI::Range(1u, 1024u));
    Lookup->add_flag("--line-buffered", Batch.LineBuffered,
                     "Writes each answer as soon as its line has arrived, as when standard output is a "
                     "terminal (then on one thread)");

    CLI::App* Info = App.add_subcommand("info", "Prints the record count, publisher and edition");
    AddDatabaseOptions(*Info, Database);

    CLI::App* Dump = App.add_subcommand(
        "dump", "Prints every record as a CSV line: start,end,country,local");
    AddDatabaseOptions(*Dump, Database);

    TPackOptions Pack;
    CLI::App* PackCommand = App.add_subcommand(
        "pack",
        "Builds a database from CSV rows start,end,country,local (UTF-8, a byte order mark "
        "skipped), sorted by start and not overlapping, at least 2 of them. A first row whose "
        "first two fields are not addresses is a header and is skipped. A lookup shows the "
        "country text joined directly to the local text: start the local text with a blank to "
        "set it apart");
    PackCommand->add_option("--publisher", Pack.Publisher, "Publisher text of the version record");
    PackCommand->add_option("--edition", Pack.Edition, "Edition text of the version record");
    PackCommand->add_flag("--header", Pack.Rows.Header, "The first row is a header, whatever it holds");
    // The check runs before the callback, so PackDelimiters.at only ever sees a name it holds.
    PackCommand
        ->add_option_function<std::string>(
            "--delimiter",
            [&Pack](const std::string& AName) { Pack.Rows.Delimiter = PackDelimiters.at(AName); },
            "Field delimiter: , (default), ; or | or tab")
        ->type_name("CHAR")
        ->check([](const std::string& AName) {
            return PackDelimiters.contains(AName) ? std::string() : "\"" + AName + "\" is not , ; | or tab";
        });
    PackCommand->add_flag("--sort", Pack.Rows.Sort,
                          "Sorts the rows by start address first; overlapping ranges are still refused");
    PackCommand->add_flag("--transliterate", Pack.Rows.Transliterate,
                          "Stores characters that code page 936 lacks as the sample database does: "
                          "spelled in ASCII (Côte as Cote, ไทย as thiy), \"?\" where that fails");
    PackCommand->add_option("INPUT.csv", Pack.Input, "CSV input, - for standard input")->required();
    PackCommand->add_option("OUTPUT.dat", Pack.Output, "Database file to write")->required();

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& Error) {
        // App.exit prints the help or the error and returns its code. A code of 0, as for --help,
        // stays 0; any other becomes ExitUsage.
        return App.exit(Error) == 0 ? 0 : ExitUsage;
    }

    try {
        if (Lookup->parsed()) {
            // A terminal on standard output forces line buffering whatever the flag says, which
            // also keeps lookup on one thread.
            Batch.LineBuffered = Batch.LineBuffered || OutputIsTerminal();
            return RunLookup(Database, Addresses, Batch);
        }
        if (Info->parsed())
            return RunInfo(Database);
        if (Dump->parsed())
            return RunDump(Database);
        // Pack is the only subcommand left, since exactly one was required.
        return RunPack(Pack);
    } catch (const std::exception& Error) {
        // Standard output is flushed first, so what was already printed comes before the error
        // message when both go to one terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.what());
        return ExitFailure;
    }
}
