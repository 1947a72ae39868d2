#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The scripts, style sheets, fonts and images every page loads from "/resource/web/", served from the
// program's resources under ":/web/".
class WebResource
{
public:
    static const QString prefix;

    // Whether the URL names a page resource, whatever its host.
    static bool isRequest(const QUrl &url);
    // False, with both arrays untouched, for a resource that is not there or cannot be read, and for a path
    // that leaves the web folder.
    static bool load(const QUrl &url, QByteArray &mimeType, QByteArray &data);
};
