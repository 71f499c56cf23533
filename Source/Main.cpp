// Tessarune: where IPv4 addresses belong, one or a whole list at a time.
#include <exception>

#include <QApplication>

#include "Controls.h"
#include "MainFrm.h"
#include "Style.h"

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    Tessarune::ApplyStyle(Application);
    int Result = 0;
    {
        Tessarune::TMainForm MainForm;
        MainForm.show();
        Result = QApplication::exec();
    }
    Tessarune::SoftName.clear();
    return Result;
}
