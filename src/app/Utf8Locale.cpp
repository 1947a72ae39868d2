#include "app/Utf8Locale.h"

#include <QByteArray>

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

struct Category
{
    int mask;
    const char *variable;
};

// Every category but the character type, by the mask newlocale takes and the variable that names it.
const Category g_otherCategories[] = {
    {LC_COLLATE_MASK, "LC_COLLATE"},         {LC_MESSAGES_MASK, "LC_MESSAGES"},
    {LC_MONETARY_MASK, "LC_MONETARY"},       {LC_NUMERIC_MASK, "LC_NUMERIC"},
    {LC_TIME_MASK, "LC_TIME"},               {LC_ADDRESS_MASK, "LC_ADDRESS"},
    {LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"}, {LC_MEASUREMENT_MASK, "LC_MEASUREMENT"},
    {LC_NAME_MASK, "LC_NAME"},               {LC_PAPER_MASK, "LC_PAPER"},
    {LC_TELEPHONE_MASK, "LC_TELEPHONE"},
};

bool isAvailable(int mask, const QByteArray &name)
{
    locale_t locale = newlocale(mask, name.constData(), locale_t(nullptr));
    if (!locale)
        return false;
    freelocale(locale);
    return true;
}

} // namespace

void ensureUtf8Locale()
{
    // setlocale fails for a locale the environment names but the machine lacks; that counts as none.
    const char *name = std::setlocale(LC_CTYPE, "");
    if (name && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;

    // Only the character type changes: the user's language, formats and collation stay as the environment
    // names them. LC_ALL would override the change, so its value goes to each category by name. A category
    // naming a locale the machine lacks becomes "C", which the C library falls back to for it anyway and
    // without which std::locale("") throws.
    const QByteArray all = qgetenv("LC_ALL");
    const QByteArray lang = qgetenv("LANG");
    for (const Category &category : g_otherCategories) {
        const QByteArray own = qgetenv(category.variable);
        QByteArray value = !all.isEmpty() ? all : !own.isEmpty() ? own : lang;
        const bool available = value.isEmpty() || isAvailable(category.mask, value);
        if (!available)
            value = QByteArrayLiteral("C");
        if (!all.isEmpty() || !available)
            qputenv(category.variable, value);
    }
    qunsetenv("LC_ALL");
    qputenv("LC_CTYPE", QByteArrayLiteral("C.UTF-8"));
    std::setlocale(LC_CTYPE, "");
}
