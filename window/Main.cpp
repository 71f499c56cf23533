// Tessarune: where IPv4 addresses belong, one or a whole list at a time.
//
// Exit status: 0 the window was closed (or --help); 1 there is no display to
// show the window on; 2 a usage error.
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include <QApplication>

#include "CommandLine.h"
#include "Controls.h"
#include "MainFrm.h"
#include "Style.h"
#include "TextBoxAccessible.h"

namespace {

constexpr int ExitNoDisplay = 1;
constexpr int ExitUsage = 2;

// Shows an error escaping any event handler in the standard error box and
// goes on, instead of ending the program.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* AReceiver, QEvent* AEvent) override
    {
        try {
            return QApplication::notify(AReceiver, AEvent);
        } catch (const std::exception& Error) {
            Tessarune::Controls::ShowError(QString::fromUtf8(Error.what()));
        }
        return false;
    }
};

// Whether Qt has a platform to show the window on: one named by
// QT_QPA_PLATFORM or Qt's -platform option, or an X11 or Wayland display.
// Without one Qt ends the program with an abort.
bool PlatformAvailable(int AArgCount, char** AArgs)
{
#ifdef Q_OS_LINUX
    for (const char* Variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(Variable))
            return true;
    for (int I = 1; I < AArgCount; ++I) {
        const std::string_view Arg = AArgs[I];
        if (Arg == "-platform" || Arg == "--platform" || Arg == "-display" || Arg == "--display")
            return true;
    }
    return false;
#else
    return true;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Tessarune;

    // Without a platform the command line is still read, so that --help and
    // usage errors answer as they do with one.
    const bool Display = PlatformAvailable(argc, argv);
    const std::unique_ptr<QCoreApplication> Application =
        Display ? std::make_unique<TApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessarune"));

    TCommandLine CommandLine;
    try {
        CommandLine = ReadCommandLine(QCoreApplication::arguments(), qEnvironmentVariable(DatabaseVariable));
    } catch (const ECommandLine& Error) {
        std::fprintf(stderr, "tessarune: %s\nTry 'tessarune --help'.\n", Error.what());
        return ExitUsage;
    }
    if (CommandLine.HelpWanted) {
        std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!Display) {
        std::fputs("tessarune: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set, "
                   "nor QT_QPA_PLATFORM.\ntessarune-cli looks up addresses without a display.\n",
                   stderr);
        return ExitNoDisplay;
    }

    ApplyStyle(static_cast<QApplication&>(*Application));
    InstallTextBoxAccessibility();
    int Result = 0;
    {
        TMainForm MainForm(CommandLine.Database);
        MainForm.show();
        Result = QApplication::exec();
    }
    SoftName.clear();
    return Result;
}
