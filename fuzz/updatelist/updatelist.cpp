#include "common/FuzzSupport.h"
#include "common/ServiceReply.h"

#include <core/AppVersion.h>
#include <platform/UpdateChecker.h>

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void finding(const char *what, const QString &text)
{
    fprintf(stderr, "%s: %s\n", what, qUtf8Printable(text));
    std::abort();
}

// A version read is one the program writes back the same way and reads again as itself.
void checkVersion(const QString &text)
{
    Fuzz::run([&] {
        const AppVersion version = AppVersion::fromString(text);
        if (!(AppVersion::fromString(version.toString()) == version))
            finding("A version does not read back", text);
    });
}

// An address handed to the system browser is https, or plain http to a loopback host; nothing else.
void checkLink(const QString &text)
{
    const QUrl url = UpdateChecker::safeLinkAddress(text);
    if (url.isEmpty())
        return;
    const bool https = url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    const bool loopback = url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
    const bool localhost = url.scheme() == QLatin1String("http") && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    if (!https && !loopback && !localhost)
        finding("An unsafe link was accepted", text);
}

} // namespace

// The body of the update list as the service sends it, read by the checker as it reads a reply; a list it
// takes leaves a version and a link it would show. The same bytes as text are also read as a version and as
// a link alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::run([&] {
        UpdateChecker checker(QStringLiteral("https://updates.example.org/list/"), nullptr);
        Fuzz::FinishedReply reply(bytes, QStringLiteral("/app-update/list/linux/en"));
        checker.readList(&reply);
        checkVersion(checker.actualVersion());
        if (UpdateChecker::safeLinkAddress(checker.actualVersionLink()).isEmpty())
            finding("A list was taken with a link that is refused", checker.actualVersionLink());
        checkLink(checker.actualVersionLink());
    });
    const QString text = QString::fromUtf8(bytes);
    checkVersion(text);
    checkLink(text);
    return 0;
}
