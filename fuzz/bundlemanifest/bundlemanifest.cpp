#include "common/FuzzSupport.h"

#include <update/LibraryBundleDownload.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace {

// Where the manifest may come from: a service on a named host over TLS, and the stand-in service on the
// loopback address, which the program admits only when told to.
void validateFrom(const QJsonObject &manifest, const QString &apiUrl, bool allowLocalOrigin)
{
    QString reason;
    LibraryBundleDownload::validateManifest(manifest, QUrl(apiUrl), &reason, allowLocalOrigin);
}

} // namespace

// The manifest of a library bundle as the service sends it: parsed as the download parses the reply body,
// checked by every rule, then compared as the import compares the copy found in the archive with it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The download refuses a larger body before it parses anything.
    if (qint64(size) > LibraryBundleDownload::maxManifestBytes)
        return 0;
    const QByteArray bytes = Fuzz::bytes(data, size);
    return Fuzz::run([&] {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return;
        const QJsonObject manifest = document.object();
        validateFrom(manifest, QStringLiteral("https://api.example.org"), false);
        validateFrom(manifest, QStringLiteral("http://127.0.0.1:8765"), true);

        QJsonObject server = manifest;
        server.remove(QLatin1String("archive"));
        const bool same = QJsonDocument::fromJson(bytes).object() == server;
        Q_UNUSED(same);
    });
}
