// Tessarune: where IPv4 addresses belong, one or a whole list at a time.
#include <exception>

#include <QApplication>
#include <QFile>

#include "Controls.h"
#include "MainFrm.h"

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

// The look of the window: cool, light blue-grey.
void ApplyStyle(QApplication& AApplication)
{
    QFile Style(QStringLiteral(":/IcebergClassico.qss"));
    if (Style.open(QIODevice::ReadOnly))
        AApplication.setStyleSheet(QString::fromUtf8(Style.readAll()));
}

}  // namespace

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    ApplyStyle(Application);
    int Result = 0;
    {
        Tessarune::TMainForm MainForm;
        MainForm.show();
        Result = QApplication::exec();
    }
    Tessarune::SoftName.clear();
    return Result;
}
