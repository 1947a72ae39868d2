#pragma once

#include "core/BookBase.h"
#include "core/BookPart.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "indexing/WordByWordDataForIndex.h"
#include "indexing/WordByWordIndex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The word-by-word and glossary content of a hand-made library, as the library update would leave it: the
// word-by-word pairs of book sections for the word-by-word index, and a glossary tree with its words and
// definitions in the library database, from which the glossary index fills itself when it is opened.
namespace kestrova::test {

// One word-by-word pair of a book section.
struct WordPair
{
    KestrovaConstants::Language language;
    int bookId;
    int categoryId;
    QString section;
    QString origin;
    QString translation;
};

// One record per book and language, its sections and their pairs in the order given.
inline std::vector<std::shared_ptr<const WordByWordDataForIndex>> wordByWordRecords(const std::vector<WordPair> &pairs)
{
    using Sections = std::vector<std::pair<QString, std::vector<WordByWordDataForIndex::Item>>>;
    std::vector<std::pair<const WordPair *, Sections>> books;
    for (const WordPair &pair : pairs) {
        auto book = std::find_if(books.begin(), books.end(), [&](const auto &entry) {
            return entry.first->language == pair.language && entry.first->bookId == pair.bookId;
        });
        if (book == books.end())
            book = books.insert(books.end(), {&pair, {}});
        Sections &sections = book->second;
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const auto &entry) { return entry.first == pair.section; });
        if (section == sections.end())
            section = sections.insert(sections.end(), {pair.section, {}});
        section->second.push_back({pair.origin, pair.translation});
    }

    std::vector<std::shared_ptr<const WordByWordDataForIndex>> records;
    for (const auto &[first, sections] : books) {
        auto record = std::make_shared<WordByWordDataForIndex>(first->language);
        auto base = std::make_shared<BookBase>();
        base->id = first->bookId;
        base->categories = {first->categoryId};
        record->setBookBase(base);
        for (const auto &[code, items] : sections) {
            auto part = std::make_shared<BookPart>();
            part->sectionCode = code;
            record->append({{part, items}});
        }
        records.push_back(record);
    }
    return records;
}

// Opens the index of the library and writes the pairs into it as one indexing run.
inline void fillWordByWordIndex(WordByWordIndex &index, const std::vector<WordPair> &pairs)
{
    index.init();
    index.initIndexing();
    index.index(wordByWordRecords(pairs));
    index.finishIndexing();
}

// A category of the glossary tree; parent 0 for a root category.
struct GlossaryCategoryNode
{
    int id;
    int parent;
    int order;
    QString name;
};

// A glossary under a category of the tree.
struct GlossaryNode
{
    int category;
    int id;
    int order;
    QString name;
    QString shortName;
};

// A glossary word with its definition in each glossary that holds it, by (category, glossary).
struct GlossaryEntry
{
    int id;
    std::vector<QString> forms;
    std::vector<std::pair<std::pair<int, int>, QByteArray>> definitions;
    // The word's own list of categories and glossaries where it is not just the places of its definitions, as
    // a library may have it: a category without glossaries, a glossary twice, a glossary without a definition.
    std::vector<GlossaryWord::WordCategory> listed = {};
};

// Writes the tree, the words and their definitions into the library. Categories are given parents first.
inline void addGlossaries(KestrovaDB &db, const std::vector<GlossaryCategoryNode> &categories,
                          const std::vector<GlossaryNode> &glossaries, const std::vector<GlossaryEntry> &entries)
{
    using KC = KestrovaConstants;
    std::map<int, std::shared_ptr<GlossaryCategory>> made;
    GlossaryTree tree;
    std::vector<std::shared_ptr<GlossaryCategory>> roots;
    for (const GlossaryCategoryNode &node : categories) {
        auto category = std::make_shared<GlossaryCategory>();
        category->id = node.id;
        category->order = node.order;
        category->name = node.name;
        category->nameLC = KestrovaText::normalizeText(KC::English, node.name);
        made[node.id] = category;
        if (node.parent == 0)
            roots.push_back(category);
        else
            made.at(node.parent)->addCategory(category);
    }
    for (const GlossaryNode &node : glossaries) {
        auto glossary = std::make_shared<Glossary>();
        glossary->id = node.id;
        glossary->order = node.order;
        glossary->name = node.name;
        glossary->shortName = node.shortName;
        glossary->shortNameLC = KestrovaText::normalizeText(KC::English, node.shortName);
        made.at(node.category)->addGlossary(glossary);
    }
    for (const auto &root : roots)
        tree.addCategory(root);
    db.setGlossaryTree(tree);

    std::vector<std::shared_ptr<const GlossaryWord>> words;
    std::vector<KestrovaDB::GlossaryWordData> data;
    for (const GlossaryEntry &entry : entries) {
        auto word = std::make_shared<GlossaryWord>();
        word->id = entry.id;
        word->words = entry.forms;
        word->categories = entry.listed;
        for (const auto &[place, definition] : entry.definitions) {
            data.push_back({place.first, place.second, entry.id, definition});
            if (!entry.listed.empty())
                continue;
            const auto categoryId = place.first;
            auto category = std::find_if(word->categories.begin(), word->categories.end(),
                                         [&](const auto &c) { return c.categoryId == categoryId; });
            if (category == word->categories.end())
                category = word->categories.insert(word->categories.end(), GlossaryWord::WordCategory{place.first, {}});
            category->glossaryIds.push_back(place.second);
        }
        words.push_back(word);
    }
    db.insertGlossaryWords(words);
    db.insertGlossaryWordsData(data);
}

} // namespace kestrova::test
