// One run of the program for the restart tests, on the settings and data of the test that starts it
// (inherited through the environment). The first argument says what the run does:
//   program [arguments]   the program's whole entry; a warning box prints "BOX:<text>" instead of blocking
//   hold                  takes the profile lock, prints "locked" and keeps it until its input closes
//   login <email> <pass>  signs in as the login page does, with "remember me", and prints the outcome
//   token <email> <pass>  replaces the saved token by a session of that account, keeping the saved user
//   restore               starts as the main page does and prints the outcome
// Outcomes are one JSON line on standard output.

#include "ApplicationMain.h"
#include "NetworkFakes.h"

#include "app/Initializer.h"
#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "app/Utf8Locale.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>

#include <cstdio>
#include <vector>

namespace {

void print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString signIn(Kestrova &app, const QString &email, const QString &password)
{
    KestrovaAPI *api = app.api();
    const int id = api->postMultiPart("/auth/login", QVariantMap{{"email", email}, {"password", password}});
    KestrovaAPIResult *result = kestrova::test::waitFor(*api, id, 20000);
    if (!result || !result->isSuccess())
        return QString();
    app.user()->fromResult(result);
    return result->getToken();
}

QJsonObject outcome(Kestrova &app, const QSignalSpy &ready, const QSignalSpy &loginRequired)
{
    return QJsonObject{{"ready", ready.count() > 0},
                       {"loginRequired", loginRequired.count() > 0},
                       {"runtimeReady", app.runtimeReady()},
                       {"restartRequired", app.startupRestartRequired()},
                       {"error", app.startupError()},
                       {"library", app.runtimeReady() ? app.locationInfo()->getDBFilePath() : QString()}};
}

int runProgram(int argc, char **argv)
{
    ProgramEntry::setWarningBoxHook([](const QString &text) { print("BOX:" + text.toUtf8()); });
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    return ProgramEntry::run(count, arguments.data());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    if (mode == "program")
        return runProgram(argc, argv);

    ensureUtf8Locale();
    ProgramEntry::prepareProcess();
    Settings settings;
    kestrova::test::chooseSourceLanguage(settings);
    Kestrova app(argc, argv, &settings);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QSignalSpy ready(&app, &Kestrova::startupReady);
    QSignalSpy loginRequired(&app, &Kestrova::startupLoginRequired);

    if (mode == "hold") {
        app.acquireProfileLock();
        print("locked");
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            input.readAll();
        return 0;
    }
    if ((mode == "login" || mode == "token") && argc == 4) {
        const QString token = signIn(app, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
        if (token.isEmpty())
            return 3;
        if (mode == "token") {
            // The saved user stays; its key encrypts the other account's session.
            app.loadUser();
            app.api()->setToken(token);
            app.saveToken();
            return 0;
        }
        app.api()->setToken(token);
        app.loginApplication(true);
    } else if (mode == "restore") {
        app.startApplication();
    } else {
        return 2;
    }
    // The account check runs on; its end decides whether the saved sign-in stays.
    if (!QTest::qWaitFor([&] { return !app.initializer(); }, 20000))
        return 4;
    print(QJsonDocument(outcome(app, ready, loginRequired)).toJson(QJsonDocument::Compact));
    return 0;
}
