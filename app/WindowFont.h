#pragma once

#include <QFont>

// The window's font: Tahoma 8 pt where it exists, elsewhere a face of similar
// width, so that the page tabs fit the design width. The application gets it
// too, before any window exists: Qt hands controls the font they had when a
// style sheet first touched them whenever a skin is replaced or taken away.
QFont WindowFont();
