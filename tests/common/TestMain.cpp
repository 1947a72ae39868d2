#include "common/TestMain.h"

#include "app/ApplicationIdentity.h"
#include "app/ProgramEntry.h"
#include "app/Utf8Locale.h"
#include "core/HandOver.h"

#include <QTemporaryDir>
#include <QtWebEngineQuick/QtWebEngineQuick>
#include <QThread>

#include <exception>
#include <future>
#include <memory>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>
#define KESTROVA_TEST_CHILD_START_PAST_THE_SANITIZER
#endif
#endif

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

namespace {

// Qt starts the thread and tells of its end out of the thread checker's sight: the call receives what the
// starting thread did before start(), and that thread what the call did, once wait() is through.
class CallThread : public QThread
{
public:
    explicit CallThread(const std::function<void()> &call)
        : m_call(call)
    {
    }

    void runAndWait()
    {
        HandOver::send(this);
        start();
        wait();
        HandOver::receive(this);
        if (m_error)
            std::rethrow_exception(m_error);
    }

protected:
    void run() override
    {
        HandOver::receive(this);
        try {
            m_call();
        } catch (...) {
            m_error = std::current_exception();
        }
        HandOver::send(this);
    }

private:
    const std::function<void()> &m_call;
    std::exception_ptr m_error;
};

} // namespace

void runOnOtherThread(const std::function<void()> &call)
{
    CallThread(call).runAndWait();
}

void runOnThreadOf(QObject *context, const std::function<void()> &call)
{
    // Not a blocking queued call: Qt ends one with a read of the waiting thread's stack, out of the thread
    // checker's sight.
    std::promise<void> done;
    QMetaObject::invokeMethod(
        context,
        HandOver::carried([&call, &done] {
            if (call)
                call();
            done.set_value();
        }),
        Qt::QueuedConnection);
    done.get_future().wait();
}

} // namespace kestrova::test

#ifdef KESTROVA_TEST_CHILD_START_PAST_THE_SANITIZER
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's memory, thread-local
// state included, until it execs. ThreadSanitizer's clone() treats every clone as a fork and sets up its state
// for the child inside it, which is then the parent's own, and the parent stops on the runtime's check
// ("CHECK failed: tsan_rtl.cpp:234") when it resumes. Such a clone goes straight to the C library, as a vfork
// would; any other clone keeps the sanitizer's handling. The runtime's clone is a weak symbol, so this one is
// the one every library of the test calls.
extern "C" int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, int *parentTid, void *tls,
                                   pid_t *childTid);

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    int *parentTid = va_arg(rest, int *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if ((flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK))
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto libraryClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libraryClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
