/*
 * Reads the identifier from the settings and, when none is stored, takes the machine's own or else
 * a random UUID and writes it back for later calls.
 */
#include "app/DeviceId.h"

#include <QSettings>
#include <QSysInfo>
#include <QUuid>
#include <QtDebug>

namespace {
const QString g_keyDeviceId = QStringLiteral("deviceId");
}

QByteArray DeviceId::get()
{
    QSettings store;
    return get(store, QSysInfo::machineUniqueId());
}

QByteArray DeviceId::get(QSettings &store, const QByteArray &machineId)
{
    QByteArray id = store.value(g_keyDeviceId).toByteArray();
    // A stored value wins even when the machine identifier passed in differs from it.
    if (!id.isEmpty()) {
        qDebug() << "deviceId:" << id;
        return id;
    }
    if (!machineId.isEmpty()) {
        id = machineId;
        qDebug() << "deviceId created with QSysInfo::machineUniqueId:" << id;
    } else {
        id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        qDebug() << "deviceId created with UUID:" << id;
    }
    store.setValue(g_keyDeviceId, id);
    return id;
}
