#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <functional>

namespace kestrova::test {

// How long a test waits for the program's own work to reach the state it checks (a sign-in, a download, an update,
// a search, the whole demo library downloaded and indexed, its end): far beyond what that takes, so that only a
// program that never gets there fails, on a machine shared with other builds and page processes too, and under the
// sanitizers, which run an update that retries fifty times for minutes.
inline constexpr int g_workWaitMs = 600000;

// Before the application object: a UTF-8 locale, and the settings store, data and cache locations
// redirected into a temporary directory that lives as long as the process, so no test touches the
// user's own files and every run starts from empty stores.
void prepareEnvironment(bool gui);
// After the application object: the application and maker names the program uses.
void prepareApplication();
// Before the application object, for tests on the real web engine: the program's scheme registered and the
// engine started as the program does it. The engine's sandbox refuses to run as root; the pages are the
// program's own, so it is off unless the environment says otherwise.
void prepareWebEngine();

// Runs the call on a thread of its own and waits for it; an exception it throws is thrown here again.
// (A QtConcurrent task that has not started yet may be run by the waiting thread itself.)
void runOnOtherThread(const std::function<void()> &call);
// Runs the call on the context's thread and waits for it, as a blocking queued call does, but in the thread
// checker's sight: the call sees what this thread did before, and this thread, once it returns, what that thread
// did until the call's end.
void runOnThreadOf(QObject *context, const std::function<void()> &call = {});

} // namespace kestrova::test

#define KESTROVA_TEST_MAIN_IMPL(AppClass, TestObject, gui)                                                     \
    int main(int argc, char **argv)                                                                           \
    {                                                                                                         \
        kestrova::test::prepareEnvironment(gui);                                                              \
        AppClass app(argc, argv);                                                                             \
        kestrova::test::prepareApplication();                                                                 \
        TestObject tc;                                                                                        \
        return QTest::qExec(&tc, argc, argv);                                                                 \
    }

#define KESTROVA_TEST_MAIN(TestObject) KESTROVA_TEST_MAIN_IMPL(QCoreApplication, TestObject, false)
// A QApplication, as in the program: with the widgets module around, the test library's mouse and key helpers
// take the application object for one.
#define KESTROVA_GUI_TEST_MAIN(TestObject) KESTROVA_TEST_MAIN_IMPL(QApplication, TestObject, true)
// A page test on the real web engine without the program's windows: a GUI application and the engine without
// its graphics processor, which the test machines lack.
#define KESTROVA_WEB_PAGE_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char **argv)                                                                           \
    {                                                                                                         \
        kestrova::test::prepareEnvironment(true);                                                             \
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))                                        \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");                                           \
        kestrova::test::prepareWebEngine();                                                                   \
        QGuiApplication app(argc, argv);                                                                      \
        kestrova::test::prepareApplication();                                                                 \
        TestObject tc;                                                                                        \
        return QTest::qExec(&tc, argc, argv);                                                                 \
    }
