#include "platform/LinuxAutoUpdater.h"

#include "platform/UpdateChecker.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtDebug>

const char *const LinuxAutoUpdater::listPath = "/app-update/list/linux/";

namespace {

QString listUrlOf(QString serviceUrl)
{
    serviceUrl = serviceUrl.trimmed();
    while (serviceUrl.endsWith(QLatin1Char('/')))
        serviceUrl.chop(1);
    return serviceUrl + QLatin1String(LinuxAutoUpdater::listPath);
}

} // namespace

LinuxAutoUpdater::LinuxAutoUpdater(const QString &serviceUrl, QObject *parent)
    : AutoUpdater(parent)
    , m_checker(new UpdateChecker(listUrlOf(serviceUrl), this))
{
    connect(m_checker, &UpdateChecker::finished, this, &LinuxAutoUpdater::updateCheckerFinished);
}

void LinuxAutoUpdater::checkForUpdateInformation()
{
    qDebug("LinuxAutoUpdater::checkForUpdateInformation");
    m_checker->check();
}

void LinuxAutoUpdater::checkForUpdates()
{
    qDebug("LinuxAutoUpdater::checkForUpdates");
    const QUrl link = m_checker->performed() || m_checker->error()
                          ? QUrl()
                          : UpdateChecker::safeLinkAddress(m_checker->actualVersionLink());
    if (link.isEmpty()) {
        qWarning("LinuxAutoUpdater::checkForUpdates: no release page known");
        return;
    }
    QDesktopServices::openUrl(link);
}

void LinuxAutoUpdater::updateCheckerFinished()
{
    if (m_checker->error())
        emit errorCheckingUpdate();
    else if (m_checker->actual())
        emit notFindUpdate();
    else
        emit findValidUpdate(m_checker->actualVersion());
}
