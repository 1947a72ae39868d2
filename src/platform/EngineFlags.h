#pragma once

#include <QByteArray>

// The web engine's flags. The engine reads them from the variable QTWEBENGINE_CHROMIUM_FLAGS of the program's
// own environment, once, when its first profile is made. The program adds its own flags to the reader's there, and
// once the engine has read them the variable holds the reader's value again: every program the program starts (the
// reader's browser for a web link, the translator, the legal pages) inherits the environment, and the flags that
// confine the program's pages are not the reader's browser's.
namespace EngineFlags {

// Makes these the flags the engine reads; the first call keeps the variable's value as the reader's. A call after
// the engine has read them changes nothing.
void set(const QByteArray &flags);

// Called once the engine has read its flags (its first profile is made): the variable is the reader's again,
// unset when the reader had not set it.
void engineStarted();

} // namespace EngineFlags
