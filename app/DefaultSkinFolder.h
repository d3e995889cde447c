#pragma once

#include <QString>

// Where the skins that come with the program are, for an executable in
// `executableFolder`: "skins" beside it (a build folder, or a copy set up by
// hand), else "../share/oravine/skins" (the installed package's layout). When
// neither folder exists it is the one beside the executable, as it always was.
QString DefaultSkinFolder(const QString &executableFolder);
