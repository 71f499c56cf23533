#include "Commands.h"
namespace Tessarune {
int RunVerify(const TDatabaseOptions&) { return 0; }
}
