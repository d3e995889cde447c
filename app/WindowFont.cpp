#include "WindowFont.h"

#include <QStringList>

QFont WindowFont() {
    QFont face;
    // Qt uses the first listed family that is installed, so Tahoma wins wherever it exists.
    face.setFamilies(QStringList{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    face.setPointSize(8);
    return face;
}
