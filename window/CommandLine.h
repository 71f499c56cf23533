// The window program's command line: the database to open and the
// publisher mark to remove from its texts.
#pragma once

#include <stdexcept>

#include <QString>
#include <QStringList>

#include "MainFrm.h"
#include "qqwry/DatabasePlaces.h"

namespace Tessarune {

struct TCommandLine {
    TDatabaseChoice Database;
    bool HelpWanted = false;
};

// A command line the window program cannot follow; what() says why.
class ECommandLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads AArguments, the program's name first, as QCoreApplication::arguments
// gives them once Qt has taken its own options. ADatabaseVariable, the value
// of TESSARUNE_DB, names the database when --db is absent; when both are
// absent or empty the window opens the first database of
// DefaultDatabasePlaces, else "QQWry.dat" in the current directory.
// Raises ECommandLine for an unknown option, a missing value, an argument that
// is no option, or a mark that cannot be one.
TCommandLine ReadCommandLine(const QStringList& AArguments, const QString& ADatabaseVariable);

// What --help prints.
QString CommandLineHelp();

}  // namespace Tessarune
