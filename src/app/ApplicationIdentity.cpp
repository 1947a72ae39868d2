/*
 * Hands Qt the process-wide application and organization names, with organizationDomain() as the
 * single source of the domain string.
 */
#include "app/ApplicationIdentity.h"

#include <QCoreApplication>

void applyApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setOrganizationDomain(organizationDomain());
}

QString organizationDomain()
{
    return QStringLiteral("kestrova.org");
}
