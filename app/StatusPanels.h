#pragma once

#include <QList>

class QLabel;
class QStatusBar;

// Adds the six status bar panels (objects "StatusPanel0" to "StatusPanel5")
// with their widths, alignments and initial texts; the bar owns them.
QList<QLabel *> AddStatusPanels(QStatusBar *bar);
