/*
 * Builds a sample glossaries archive in memory from a seed and a word count. A fixed table of
 * categories and glossaries drives it: treeXml() writes the table out, and create() flattens it
 * into the places where words may occur. For each new Sanskrit form, create() picks places, writes
 * a word file naming them and one definition per place, then packs and hashes everything. One
 * random generator runs through the whole loop, so adding or reordering a draw changes what
 * follows.
 */
#include "SampleGlossaries.h"

#include "SampleRandom.h"
#include "SampleSanskrit.h"
#include "SampleVocabulary.h"
#include "SampleZip.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QXmlStreamWriter>

#include <functional>

namespace {

struct Glossary
{
    const char *key;
    const char *name;
    const char *shortName; // nullptr: the tree leaves "short_name" out
};

struct Category
{
    const char *key;
    const char *name;
    QList<Glossary> glossaries;
    QList<int> children; // indexes into the category table
    // False for a category that is written only inside its parent; create() still offers its
    // glossaries as places.
    bool root;
};

// One glossary ("gl-terms") stands in two categories, as the tree allows.
const QList<Category> &tree()
{
    // Positions matter, since children holds indexes: the {1} in the first entry means cat-basics,
    // and a row inserted above that would nest the wrong category. The gl-terms entry is spelled
    // out twice, so a change to its names has to be made in both places.
    static const QList<Category> categories = {
        {"cat-philosophy", "Философия",
         {{"gl-terms", "Словарь терминов", "Термины"}, {"gl-concepts", "Санскритские понятия", "Понятия"}}, {1}, true},
        {"cat-basics", "Основы", {{"gl-short", "Краткий словарь", nullptr}}, {}, false},
        {"cat-names", "Glossary of names", {{"gl-persons", "Personal names", "Names"}, {"gl-terms", "Словарь терминов", "Термины"}}, {}, true},
        {"cat-places", "География", {{"gl-places", "Места", "Места"}}, {}, true},
    };
    return categories;
}

QByteArray treeXml()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("data"));
    // A std::function rather than auto, because the lambda calls itself by name to nest children.
    // An index leading back to an ancestor would recurse without end.
    std::function<void(int)> category = [&](int index) {
        const Category &c = tree().at(index);
        xml.writeStartElement(QStringLiteral("category"));
        xml.writeTextElement(QStringLiteral("id"), QString::fromUtf8(c.key));
        xml.writeTextElement(QStringLiteral("name"), QString::fromUtf8(c.name));
        if (!c.children.isEmpty()) {
            xml.writeStartElement(QStringLiteral("categories"));
            for (int child : c.children)
                category(child);
            xml.writeEndElement();
        }
        xml.writeStartElement(QStringLiteral("glossaries"));
        for (const Glossary &g : c.glossaries) {
            xml.writeStartElement(QStringLiteral("glossary"));
            xml.writeTextElement(QStringLiteral("id"), QString::fromUtf8(g.key));
            xml.writeTextElement(QStringLiteral("name"), QString::fromUtf8(g.name));
            if (g.shortName)
                xml.writeTextElement(QStringLiteral("short_name"), QString::fromUtf8(g.shortName));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    };
    xml.writeStartElement(QStringLiteral("categories"));
    // Starting from roots only keeps cat-basics from appearing twice, once inside cat-philosophy
    // and once at the top level.
    for (int i = 0; i < tree().size(); ++i) {
        if (tree().at(i).root)
            category(i);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace

SampleGlossaries::Result SampleGlossaries::create(quint64 seed, int wordCount)
{
    SampleRandom random(SampleRandom::derive(seed, 6));
    const SampleVocabulary &sanskrit = SampleVocabulary::forLanguage(QStringLiteral("st"));
    const SampleVocabulary &russian = SampleVocabulary::forLanguage(QStringLiteral("ru"));
    const SampleVocabulary &english = SampleVocabulary::forLanguage(QStringLiteral("en"));

    // Every (category, glossary) pair of the tree a word may occur in.
    QList<QPair<QString, QString>> places;
    // Non-root categories are included, which gives six pairs; gl-terms counts twice, once under
    // each of its categories.
    for (const Category &c : tree()) {
        for (const Glossary &g : c.glossaries)
            places.append({QString::fromUtf8(c.key), QString::fromUtf8(g.key)});
    }

    QList<SampleZip::Entry> words;
    QList<SampleZip::Entry> definitions;
    QSet<QString> taken;
    int made = 0;
    // A repeated form uses up an attempt without making a word, so the cap of twenty attempts per
    // requested word ends the loop when too few new forms turn up. For 50 words it gives up after
    // 1000 attempts, and the result then holds fewer words than asked for. The first 60 attempts
    // draw from commonWord(), later ones from word().
    for (int attempt = 0; made < wordCount && attempt < wordCount * 20; ++attempt) {
        const QString form = attempt < 60 ? sanskrit.commonWord(random) : sanskrit.word(random);
        if (taken.contains(form))
            continue;
        taken.insert(form);
        // Counted only after the duplicate check, so the keys run w-1, w-2 and on without gaps.
        ++made;
        const QString key = QStringLiteral("w-%1").arg(made);

        QList<QPair<QString, QString>> where;
        const int occurrences = random.range(1, 2);
        for (int o = 0; o < occurrences; ++o) {
            const auto place = random.pick(places);
            // A pair drawn twice is kept once, so a word with two occurrences may end up in one
            // place, and no definition path is repeated.
            if (!where.contains(place))
                where.append(place);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter xml(&buffer);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("data"));
        xml.writeTextElement(QStringLiteral("id"), key);
        xml.writeStartElement(QStringLiteral("words"));
        xml.writeTextElement(QStringLiteral("word"), form);
        const QString plain = SampleSanskrit::toSlug(form);
        // Left out when the slug is empty or equals the form, which would list the same spelling
        // twice.
        if (!plain.isEmpty() && plain != form)
            xml.writeTextElement(QStringLiteral("word"), plain);
        xml.writeTextElement(QStringLiteral("word"), SampleSanskrit::toCyrillic(form));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("where"));
        // Occurrences grouped by category, in the order first met.
        QStringList categoryOrder;
        for (const auto &place : std::as_const(where)) {
            if (!categoryOrder.contains(place.first))
                categoryOrder.append(place.first);
        }
        // Two places in cat-philosophy give one category element with two glossaries; gl-terms
        // under both cat-philosophy and cat-names gives two elements with one glossary each.
        for (const QString &categoryKey : std::as_const(categoryOrder)) {
            xml.writeStartElement(QStringLiteral("category"));
            xml.writeTextElement(QStringLiteral("category_id"), categoryKey);
            xml.writeStartElement(QStringLiteral("glossaries"));
            for (const auto &place : std::as_const(where)) {
                if (place.first == categoryKey)
                    xml.writeTextElement(QStringLiteral("glossary"), place.second);
            }
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
        // The reader does not skip an introduction: it has to come last.
        if (random.chance(0.15))
            xml.writeTextElement(QStringLiteral("introduction"), russian.sentence(random, {}, 5, 10));
        xml.writeEndElement();
        xml.writeEndDocument();
        buffer.close();
        words.append({QStringLiteral("kestrova/words/%1.xml").arg(key), bytes});

        for (const auto &place : std::as_const(where)) {
            const SampleVocabulary &vocabulary = place.first == QLatin1String("cat-names") ? english : russian;
            QString html = QStringLiteral("<p><b>") + form + QStringLiteral("</b> — ") + vocabulary.sentence(random, {}, 8, 20)
                         + QStringLiteral("</p>");
            if (random.chance(0.3))
                html += QStringLiteral("<p>") + vocabulary.sentence(random, {}, 8, 20) + QStringLiteral("</p>");
            // Uses the same keys as the word file's "where" element, for example
            // cat-names/gl-terms/w-7.html, so each listed occurrence has its definition.
            definitions.append({QStringLiteral("kestrova/glossary/%1/%2/%3.html").arg(place.first, place.second, key), html.toUtf8()});
        }
    }

    QList<SampleZip::Entry> entries;
    entries.append({QStringLiteral("kestrova/glossary_tree.xml"), treeXml()});
    entries += words;
    entries += definitions;
    Result result;
    result.archive = SampleZip::create(entries);
    result.md5 = QCryptographicHash::hash(result.archive, QCryptographicHash::Md5).toHex();
    result.words = made;
    return result;
}
