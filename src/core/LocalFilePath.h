#pragma once

#include <QString>
#include <QUrl>

// The local file a file dialog's answer names. Besides "file:" addresses, an address without a scheme whose path
// is absolute is taken as that path: Qt 6.4's built-in file dialog answers a typed name so. Any other address
// names no local file: empty.
inline QString localFilePath(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && url.host().isEmpty() && url.path().startsWith(QLatin1Char('/')))
        return url.path();
    return QString();
}
