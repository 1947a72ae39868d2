#include "common/TestMain.h"

#include "app/ApplicationIdentity.h"
#include "app/ProgramEntry.h"
#include "app/Utf8Locale.h"

#include <QTemporaryDir>
#include <QtWebEngineQuick/QtWebEngineQuick>
#include <QThread>

#include <exception>

#include <memory>

namespace kestrova::test {

void prepareEnvironment(bool gui)
{
    ensureUtf8Locale();
    static std::unique_ptr<QTemporaryDir> home;
    home = std::make_unique<QTemporaryDir>();
    const QByteArray root = home->path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root);
    // Every service a test speaks to is on this machine; a proxy of the machine's would stand in between.
    for (const char *proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(proxy);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

void prepareWebEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ProgramEntry::prepareProcess();
    QtWebEngineQuick::initialize();
}

void prepareApplication()
{
    applyApplicationIdentity();
}

void runOnOtherThread(const std::function<void()> &call)
{
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    thread->start();
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}

} // namespace kestrova::test
