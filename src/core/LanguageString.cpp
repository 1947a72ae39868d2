#include "core/LanguageString.h"

#include <QtDebug>

const QString LanguageString::m_emptyString;

void LanguageString::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            continue;
        const QString key = it.key();
        const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(key);
        if (language == KestrovaConstants::InvalidLanguage) {
            qWarning("fromJson: Unknown language: %s", key.toUtf8().constData());
            continue;
        }
        insert_or_assign(language, it.value().toString());
    }
}

const QString &LanguageString::getByLanguageOrAny(KestrovaConstants::Language language) const
{
    const auto it = find(language);
    if (it != end())
        return it->second;
    if (!empty())
        return begin()->second;
    return m_emptyString;
}
