#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kestrova::test {

// Before the application object: the off-screen platform with one screen the size of a laptop's, described
// in a file in `dir`, so that windows take their usual size. False when the file cannot be written.
inline bool useLaptopScreen(const QString &dir)
{
    QFile screens(dir + QStringLiteral("/screens.json"));
    if (!screens.open(QIODevice::WriteOnly)
        || screens.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1440, "height": 900,
                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return false;
    screens.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toUtf8());
    return true;
}

} // namespace kestrova::test
