#pragma once

#include "core/KestrovaConstants.h"

#include <QJsonObject>
#include <QString>

#include <map>

// One text per content language, in ascending language order (English, Russian, Sanskrit).
class LanguageString : public std::map<KestrovaConstants::Language, QString>
{
public:
    // Stands for a missing language; null, so the database stores it as SQL NULL.
    static const QString m_emptyString;

    // Reads the texts under the languages' short codes; texts of languages the object does not name stay.
    void fromJson(const QJsonObject &object);

    // The language's text, else the text of the smallest language present, else m_emptyString.
    const QString &getByLanguageOrAny(KestrovaConstants::Language language) const;
};
