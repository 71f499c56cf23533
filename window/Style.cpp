#include "Style.h"

#include <QApplication>
#include <QFile>

// The resources of a static library are registered by name.
static void RegisterResources()
{
    Q_INIT_RESOURCE(Tessarune);
}

namespace Tessarune {

void ApplyStyle(QApplication& AApplication)
{
    RegisterResources();
    QFile Style(QStringLiteral(":/IcebergClassico.qss"));
    if (Style.open(QIODevice::ReadOnly))
        AApplication.setStyleSheet(QString::fromUtf8(Style.readAll()));
}

}  // namespace Tessarune
