#pragma once

#include <QByteArray>

#include <functional>

// The web engine's flags. The engine reads them from the variable QTWEBENGINE_CHROMIUM_FLAGS of the program's own
// environment, once, as its first profile is made; and every program the program starts inherits that environment
// (the reader's browser for a web link or a page of the sign-in, the translator, the crash report's sender). So the
// program's flags wait here and are put in the variable only while the engine starts: at every other moment of the
// run it holds the reader's own value, and the flags that confine the program's pages never reach another program.
namespace EngineFlags {

// The flags the engine is to read: those set last, else the reader's own value.
QByteArray flags();

// Makes these the flags the engine reads. A call after the engine has read them changes nothing.
void set(const QByteArray &flags);

// Runs makeProfile, which makes a profile of the engine. The first call is the engine's start: the engine reads the
// flags set then, which the variable holds for that call alone, and a later set() is refused.
void startEngine(const std::function<void()> &makeProfile);

} // namespace EngineFlags
