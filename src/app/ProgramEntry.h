#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>

class Kestrova;
class QQmlApplicationEngine;
class Settings;

// The steps of the program's entry, one function each, so that a test can run the program in its own
// process up to (or with) its main page. run() is the whole entry.
namespace ProgramEntry {

inline const QUrl g_mainPage = QUrl(QStringLiteral("qrc:/main.qml"));

// Before the settings object: the names the settings store and data directory are named by, the controls
// style and the page scheme (the web engine reads scheme registrations once, at its start).
void prepareProcess();
// Between the settings object and the application object: the graphics attributes and the web engine.
void prepareGraphics(const Settings &settings);
// After the application object: the log with its first lines, and the window icon.
void startLog(Kestrova &app, Settings &settings, const QStringList &arguments);
// Whether the command line asks only to send the crash report; other arguments are ignored.
bool sendReportRequested(const QStringList &arguments);

// Adds the given font files in this order; one that cannot be added is logged and skipped.
// Returns the families of those added.
QStringList loadFonts(const QStringList &paths);
// The metatypes, types and singletons of the QML module "Kestrova" 1.0. Once per process.
void registerQmlTypes(Kestrova &app);
// The metatypes and types without the application's singletons, for a process that stands in its own.
void registerQmlTypes();
// The engine as the main page needs it: image provider, file selector, fonts, the QML module and the
// handlers that end the program when the main page cannot be created and retranslate on a language change.
void prepareEngine(QQmlApplicationEngine &engine, Kestrova &app, const QUrl &mainPage = g_mainPage);

// The last border for exceptions: runs body and turns what escapes it into a logged line, a warning box
// and the exit code -2 (the program's Exception), -3 (another std::exception) or -4 (anything else).
int runGuarded(const std::function<int()> &body);
// The warning box with the text, waited for; what ends the program on a failure shows it.
void showWarningBox(const QString &text);
// Replaces the warning box with a call of hook (null: the box again); for tests, which must not block.
void setWarningBoxHook(std::function<void(const QString &text)> hook);

int run(int argc, char **argv, const QUrl &mainPage = g_mainPage);

} // namespace ProgramEntry
