// What assistive tools, such as screen readers, learn of a TTextBox: an
// editable text of many lines, its text, caret and selection, read and set
// by character positions.
#pragma once

namespace Tessarune {

// Makes Qt's accessibility describe every TTextBox so; once, before the
// first box is shown.
void InstallTextBoxAccessibility();

}  // namespace Tessarune
