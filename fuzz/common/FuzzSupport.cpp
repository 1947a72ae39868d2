#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

// Most readers need no more than the core application; a target whose reader reaches the clipboard or the
// scene defines this as true and gets a GUI application on the off-screen platform.
[[gnu::weak]] bool Fuzz::needsGuiApplication()
{
    return false;
}

// Called once before the first input. Some readers look at the application object (its name, its thread);
// what they write to the log only slows the run down, except a fatal message, which is a finding.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "kestrova-fuzz";
    static char *argv[] = {name, nullptr};
    // Kept for the whole run, as the program keeps its own.
    if (Fuzz::needsGuiApplication())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication *application =
        Fuzz::needsGuiApplication() ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv);
    Q_UNUSED(application);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
    return 0;
}
