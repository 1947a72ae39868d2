#include "app/Utf8Locale.h"

#include <QByteArray>

#include <clocale>
#include <cstring>
#include <langinfo.h>

void ensureUtf8Locale()
{
    // setlocale fails for a locale the environment names but the machine lacks; that counts as none.
    const char *name = std::setlocale(LC_CTYPE, "");
    if (name && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    qputenv("LC_ALL", QByteArrayLiteral("C.UTF-8"));
    std::setlocale(LC_ALL, "");
}
