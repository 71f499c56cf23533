// tessarune-cli: IPv4 locations from a database in the QQWry layout, for
// scripts and long lists.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "base/Stream.h"
#include "Commands.h"
#include "qqwry/DatabasePlaces.h"
#include "qqwry/QQWry.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

// What every command's help ends with.
constexpr const char* ExitStatuses =
    "Exit status: 0 success; 1 the database or an input cannot be opened or read, the output cannot "
    "be written, pack refuses its input, or verify finds problems; 2 a usage error.";

// The address forms lookup reads, each with an example.
constexpr const char* AddressForms =
    "Address forms, each line one address:\n"
    "  1.2.3.4             dotted decimal (leading zeros are decimal: 010.0.0.1)\n"
    "  1 2 3 4             blanks or control characters between the numbers\n"
    "  \"8\".\"8\".\"8\".\"8\"     numbers in double quotes\n"
    "  0x7f.0.0.1          hexadecimal after 0x, x or $ (0x7F.$0.x0.1)\n"
    "  +1.2.3.4            a sign before a number (-0.1.2.3)\n"
    "A line that is no address, or an address in no range, gets an empty location.\n\n";

// Where the database is looked for: --db, else the environment variable
// TESSARUNE_DB, else the default places (ChooseDefaultDatabase).
using Tessarune::DatabaseVariable;

void AddDatabaseOptions(CLI::App& ACommand, Tessarune::TDatabaseOptions& ADatabase)
{
    ACommand.add_option("--db", ADatabase.Path,
                        std::string("Database file (default: $") + DatabaseVariable +
                            ", else QQWry.dat in the current directory, in $XDG_DATA_HOME/tessarune "
                            "or the installed sample)");
    ACommand
        .add_option("--mark", ADatabase.Mark,
                    "Publisher mark removed from the texts, in any letter case (default: " +
                        std::string(Tessarune::PublisherMark) + ")")
        ->check([](const std::string& AMark) {
            try {
                Tessarune::CheckPublisherMark(AMark);
                return std::string();
            } catch (const Tessarune::EQQWryMark& Error) {
                return std::string(Error.what());
            }
        });
}

bool OutputIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout));
#else
    return isatty(fileno(stdout));
#endif
}

// --threads and --line-buffered, for the commands that work through their
// input in blocks: by default one thread for each core, and each answer
// written as soon as its line has arrived when a terminal shows them.
void AddBatchOptions(CLI::App& ACommand, Tessarune::TBatchOptions& ABatch)
{
    ABatch = {Tessarune::DefaultThreads(), OutputIsTerminal()};
    ACommand
        .add_option("--threads", ABatch.Threads,
                    "Threads that work on the input's lines at once (default: one for each core); "
                    "the output is the same")
        ->check(CLI::Range(1u, 1024u));
    ACommand.add_flag("--line-buffered", ABatch.LineBuffered,
                      "Writes each answer as soon as its line has arrived, as when standard output is a "
                      "terminal (then on one thread)");
}

// --format and --fields for rows of looked-up texts; --fields is for the
// machine-readable formats only.
void AddLocationRowOptions(CLI::App& ACommand, Tessarune::TLocationRowOptions& AOptions)
{
    using namespace Tessarune;
    ACommand.add_option("--format", AOptions.Format, "Output format: text (default), tsv, csv or jsonl")
        ->transform(CLI::CheckedTransformer(FormatNames()));
    CLI::Option* Fields =
        ACommand
            .add_option_function<std::string>(
                "--fields", [&AOptions](const std::string& AList) { AOptions.Fields = *ParseLocationFields(AList); },
                "Fields of the tsv, csv and jsonl rows, comma-separated (default: " + LocationFieldNames() + ")")
            ->check([](const std::string& AList) {
                return ParseLocationFields(AList) ? std::string()
                                                  : "unknown field in \"" + AList + "\"; the fields are " +
                                                        LocationFieldNames();
            });
    ACommand.final_callback([Fields, &AOptions] {
        if (Fields->count() > 0 && AOptions.Format == TFormat::Text)
            throw CLI::ValidationError("--fields", "needs --format tsv, csv or jsonl");
    });
}

std::string DefaultDatabase()
{
    const char* Path = std::getenv(DatabaseVariable);
    return Path ? Path : "";
}

// When neither --db nor TESSARUNE_DB names the database, the first of the
// places where one is looked for that holds one.
void ChooseDefaultDatabase(Tessarune::TDatabaseOptions& ADatabase)
{
    using namespace Tessarune;
    if (!ADatabase.Path.empty())
        return;
    ADatabase.Path = FindDefaultDatabase();
    if (!ADatabase.Path.empty())
        return;
    std::string Places;
    for (const std::string& Place : DefaultDatabasePlaces())
        Places += (Places.empty() ? "" : ", ") + ExpandFileName(Place);
    throw EFOpenError("No database found; looked for " + Places + ". Name one with --db FILE or the "
                      "environment variable " + DatabaseVariable + ".");
}

// The database as a user names it in a message.
std::string DatabaseName(const Tessarune::TDatabaseOptions& ADatabase)
{
    return ADatabase.Path.empty() ? std::string(Tessarune::DefaultDatabaseName) : ADatabase.Path;
}

// A first argument that is no command, such as a misspelt one; empty when
// the trouble lies elsewhere.
std::string UnknownCommand(const CLI::App& AApp)
{
    const std::vector<std::string> Left = AApp.remaining();
    if (AApp.get_subcommands().empty() && !Left.empty() && !Left.front().starts_with("-"))
        return Left.front();
    return {};
}

int ReportUnknownCommand(const CLI::App& AApp, const std::string& ACommand)
{
    std::string Commands;
    for (const CLI::App* Command : AApp.get_subcommands({}))
        Commands += (Commands.empty() ? "" : ", ") + Command->get_name();
    std::fprintf(stderr, "tessarune-cli: unknown command \"%s\"; the commands are %s (--help tells more)\n",
                 ACommand.c_str(), Commands.c_str());
    return ExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Tessarune;

    CLI::App App{"Tessarune: where IPv4 addresses belong, from a database in the QQWry layout",
                 "tessarune-cli"};
    App.require_subcommand(1);
    App.set_version_flag("--version", "tessarune-cli " TESSARUNE_VERSION);
    App.footer(ExitStatuses);

    TDatabaseOptions Database{DefaultDatabase(), std::string(PublisherMark)};
    // Before the command as well as after it.
    AddDatabaseOptions(App, Database);
    std::vector<std::string> Addresses;
    TLocationRowOptions LookupRows;
    CLI::App* Lookup = App.add_subcommand(
        "lookup",
        "Prints ADDRESS----LOCATION for each address argument, and for each line of the files "
        "named (\"-\": standard input), or of standard input when there is no argument; empty lines "
        "are skipped, the location is empty when not found. An argument is an address when it reads as "
        "one, else a file when one of that name exists, else a text looked up as it is. "
        "With --format tsv, csv or jsonl, one row for every line, empty lines included");
    AddDatabaseOptions(*Lookup, Database);
    AddLocationRowOptions(*Lookup, LookupRows);
    Lookup->footer(std::string(AddressForms) + ExitStatuses);
    Lookup->add_option("ADDRESS|FILE", Addresses, "Addresses to look up, files of them (\"-\": standard input)");
    TBatchOptions Batch;
    AddBatchOptions(*Lookup, Batch);

    TAnnotateOptions AnnotateOptions;
    CLI::App* Annotate = App.add_subcommand(
        "annotate",
        "Writes each line of the files (or of standard input) back with [LOCATION] right after each "
        "IPv4 address that a range covers; every other byte stays as read");
    AddDatabaseOptions(*Annotate, Database);
    Annotate->add_flag("--only-addresses", AnnotateOptions.Work.OnlyAddresses,
                       "Write only what lookup writes for each address found, in the order found");
    AddLocationRowOptions(*Annotate, AnnotateOptions.Work.Rows);
    Annotate->add_option("FILE", AnnotateOptions.Files, "Files to read (default, or \"-\": standard input)");
    AddBatchOptions(*Annotate, AnnotateOptions.Batch);
    Annotate->get_option("--format")->needs("--only-addresses");
    Annotate->get_option("--fields")->needs("--only-addresses");

    TSummaryOptions SummaryOptions;
    CLI::App* Summary = App.add_subcommand(
        "summary",
        "Counts the addresses of the files (or of standard input), one a line, by location or country: "
        "lines, distinct addresses and share of all lines; empty lines are skipped");
    AddDatabaseOptions(*Summary, Database);
    Summary->add_option("--by", SummaryOptions.By, "Group by location (default) or country")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, TSummaryGroup>{{"location", TSummaryGroup::Location},
                                                 {"country", TSummaryGroup::Country}}));
    Summary->add_option("--top", SummaryOptions.Top, "Groups shown before one row (others) (default: 20)")
        ->check(CLI::NonNegativeNumber);
    Summary->add_flag("--extract", SummaryOptions.Extract,
                      "Count every address found in free text, as annotate finds them, not one per line");
    Summary->add_option("--format", SummaryOptions.Format, "Output format: text (default), csv or jsonl")
        ->transform(CLI::CheckedTransformer(std::map<std::string, TFormat>{
            {"text", TFormat::Text}, {"csv", TFormat::Csv}, {"jsonl", TFormat::Jsonl}}));
    Summary->add_option("--chart", SummaryOptions.Chart, "Also draw the groups shown as a bar chart into this SVG file");
    Summary->add_option("FILE", SummaryOptions.Files, "Files to read (default, or \"-\": standard input)");

    CLI::App* Verify = App.add_subcommand(
        "verify",
        "Reads the whole database and reports what a reader would stumble on; exit status 0 when "
        "there is no problem (warnings allowed), 1 when there are problems");
    AddDatabaseOptions(*Verify, Database);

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

    for (CLI::App* Command : App.get_subcommands({}))
        if (Command != Lookup)
            Command->footer(ExitStatuses);

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& Error) {
        if (const std::string Command = UnknownCommand(App); !Command.empty())
            return ReportUnknownCommand(App, Command);
        return App.exit(Error) == 0 ? 0 : ExitUsage;
    }

    try {
        if (!PackCommand->parsed())
            ChooseDefaultDatabase(Database);
        if (Lookup->parsed())
            return RunLookup(Database, Addresses, Batch, LookupRows);
        if (Annotate->parsed())
            return RunAnnotate(Database, AnnotateOptions);
        if (Summary->parsed())
            return RunSummary(Database, SummaryOptions);
        if (Verify->parsed())
            return RunVerify(Database);
        if (Info->parsed())
            return RunInfo(Database);
        if (Dump->parsed())
            return RunDump(Database);
        return RunPack(Pack);
    } catch (const EQQWry& Error) {
        // The reader's message alone does not say which file it is.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.Describe(DatabaseName(Database)).c_str());
        return ExitFailure;
    } catch (const std::exception& Error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.what());
        return ExitFailure;
    }
}
