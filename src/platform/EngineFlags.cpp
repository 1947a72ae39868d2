#include "platform/EngineFlags.h"

#include <QtGlobal>

namespace {

constexpr char g_variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

struct ReadersFlags
{
    bool kept = false;
    bool set = false;
    QByteArray value;
    bool engineStarted = false;
};

ReadersFlags &readers()
{
    static ReadersFlags flags;
    return flags;
}

} // namespace

namespace EngineFlags {

void set(const QByteArray &flags)
{
    ReadersFlags &reader = readers();
    if (reader.engineStarted) {
        qWarning("EngineFlags: the engine has read its flags already; %s is not passed on", flags.constData());
        return;
    }
    if (!reader.kept) {
        reader.kept = true;
        reader.set = qEnvironmentVariableIsSet(g_variable);
        reader.value = qgetenv(g_variable);
    }
    qputenv(g_variable, flags);
}

void engineStarted()
{
    ReadersFlags &reader = readers();
    if (reader.engineStarted)
        return;
    reader.engineStarted = true;
    if (!reader.kept)
        return;
    if (reader.set)
        qputenv(g_variable, reader.value);
    else
        qunsetenv(g_variable);
}

} // namespace EngineFlags
