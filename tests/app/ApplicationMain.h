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

// Points the web client of the application object made later at a port of its own, for the stand-in the test
// starts there: the client takes its address when the application object is made. A port merely found free could be
// handed to another program's socket before the stand-in listens (tests run side by side), so the port stays bound for
// the whole process, not listening; the stand-in, like any Qt server on Unix, binds with SO_REUSEADDR and so can
// listen on it beside this socket, also after a restart, while the system gives the port to nobody else.
inline void reserveStandInPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0
        && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    else if (fd >= 0)
        ::close(fd);
    // The socket is left open on purpose: the process's end closes it.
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
