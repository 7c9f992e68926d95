// Screenshots of the validation results dialog: every tab and list mode of a realistic run,
// rendered offscreen so a person can look them over.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Receives the dialog as shown and a file name without extension for it.
using ResultsDialogShot = std::function<void(QWidget& dialog, const QString& name)>;

// Stores two runs in a scratch validation database (a full run, one value of each procedure
// outside its specification, and a full run without classify), reads them back, and hands every
// tab and mode to shoot. Throws std::runtime_error when the scratch database cannot be made.
void RenderResultsDialogShots(const ResultsDialogShot& shoot);
// The same, saved as PNG files into outDir; throws std::runtime_error when one cannot be.
void RenderResultsDialogShots(const QString& outDir);
