#pragma once

#include <QList>

class QLabel;
class QStatusBar;

// Adds the six status bar panels (objects "StatusPanel0" to "StatusPanel5")
// with their widths, alignments and initial texts; the bar owns them. A panel
// grows past its width when its text needs more room, rather than clip it.
QList<QLabel *> AddStatusPanels(QStatusBar *bar);
