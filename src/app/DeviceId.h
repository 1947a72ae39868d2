#pragma once

#include <QByteArray>

class QSettings;

// The machine identifier sent with every web-service request: made once, then kept in the settings store.
class DeviceId
{
public:
    static QByteArray get();
    // The same on a given store, with the platform's machine identifier passed in (empty = none).
    static QByteArray get(QSettings &store, const QByteArray &machineId);
};
