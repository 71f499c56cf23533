// Tessarune's look, applied to the whole application at start.
#pragma once

class QApplication;

namespace Tessarune {

// Cool, light blue-grey surfaces with steel-blue edges, from the style sheet
// in the program's resources.
void ApplyStyle(QApplication& AApplication);

}  // namespace Tessarune
