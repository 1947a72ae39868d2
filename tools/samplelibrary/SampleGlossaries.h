#pragma once

#include <QByteArray>
#include <QtGlobal>

// The glossaries archive: "kestrova/glossary_tree.xml", one word file per word under
// "kestrova/words/", and one definition per (category, glossary, word) under
// "kestrova/glossary/<category>/<glossary>/<word>.html"; every key agrees between the three.
class SampleGlossaries
{
public:
    struct Result
    {
        QByteArray archive;
        QByteArray md5; // 32 lower-case hexadecimal digits, no line break
        int words = 0;
    };

    static Result create(quint64 seed, int words);
};
