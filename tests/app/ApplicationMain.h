#pragma once

#include "common/TestMain.h"

#include "app/Kestrova.h"
#include "app/Settings.h"

#include <QByteArray>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::test {

// The application object of the process, as the tests drive it.
inline Kestrova *app()
{
    return Kestrova::instance();
}

// Points the web client of the application object made later at a port nobody listens on now, for the stand-in
// the test starts there: the client takes its address when the application object is made.
inline void reserveStandInPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    qputenv("KESTROVA_API_URL", "http://127.0.0.1:" + QByteArray::number(port));
}

// The interface in its source language, unless the test chose another: the interface catalogues may lie beside
// the test, and the machine's own language (often none that the program knows, which means English) is no part of it.
inline void chooseSourceLanguage(Settings &settings)
{
    if (!settings.contains(QStringLiteral("Language")))
        settings.setValue(QStringLiteral("Language"), QStringLiteral("ru"));
}

// The program's application object in this process, over a settings object of its own, and the test run on it.
// After prepareEnvironment and whatever else must come before the application object.
template<typename TestObject>
int execOnApplication(int argc, char **argv)
{
    // Named before the settings object and the data directory are chosen, as the program does.
    prepareApplication();
    Settings settings;
    chooseSourceLanguage(settings);
    Kestrova kestrova(argc, argv, &settings);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace kestrova::test
