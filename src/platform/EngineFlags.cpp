#include "platform/EngineFlags.h"

#include <QScopeGuard>
#include <QtGlobal>

#include <optional>

namespace {

constexpr char g_variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

struct Flags
{
    // What the variable held as the program started; nothing when it was unset.
    std::optional<QByteArray> readers;
    // The flags set for the engine; nothing before the first set().
    std::optional<QByteArray> engines;
    bool read = false;
    bool engineStarted = false;
};

Flags &kept()
{
    static Flags flags;
    // The variable is never changed outside startEngine(), so it holds the reader's value whenever this is first read.
    if (!flags.read) {
        flags.read = true;
        if (qEnvironmentVariableIsSet(g_variable))
            flags.readers = qgetenv(g_variable);
    }
    return flags;
}

} // namespace

namespace EngineFlags {

QByteArray flags()
{
    const Flags &flags = kept();
    return flags.engines.value_or(flags.readers.value_or(QByteArray()));
}

void set(const QByteArray &flags)
{
    Flags &kept = ::kept();
    if (kept.engineStarted) {
        qWarning("EngineFlags: the engine has read its flags already; %s is not passed on", flags.constData());
        return;
    }
    kept.engines = flags;
}

void startEngine(const std::function<void()> &makeProfile)
{
    Flags &kept = ::kept();
    if (kept.engineStarted) {
        makeProfile();
        return;
    }
    kept.engineStarted = true;
    const auto readersAgain = qScopeGuard([&kept] {
        if (kept.readers)
            qputenv(g_variable, *kept.readers);
        else
            qunsetenv(g_variable);
    });
    if (kept.engines)
        qputenv(g_variable, *kept.engines);
    makeProfile();
}

} // namespace EngineFlags
