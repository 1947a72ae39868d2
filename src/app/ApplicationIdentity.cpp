#include "app/ApplicationIdentity.h"

#include <QCoreApplication>

void applyApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrova.org"));
}
