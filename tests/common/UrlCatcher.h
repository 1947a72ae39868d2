#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace kestrova::test {

// Receives the addresses meant for the system browser (QDesktopServices::setUrlHandler with "open"), so that a
// test can see what the program opened without starting a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace kestrova::test
