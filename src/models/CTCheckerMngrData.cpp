/*
 * Remembers the tick state of catalogue rows, with one map per kind of row, keyed by id, letter or
 * section code. Unticked is the default and takes no entry: the store helpers erase the key for
 * it, and the stored helpers read a missing key as unticked. Beside the section ticks,
 * m_bookSections notes which codes were ticked for which book, so that clearBookSections can drop
 * a book's ticks together.
 */
#include "models/CTCheckerMngrData.h"

using KC = KestrovaConstants;

namespace {

// Serves maps whose iterators lead to a key and value pair. QHash iterators have no such pair, so
// the more specialised overload below is chosen for a QHash.
template <typename Map, typename Key>
Qt::CheckState stored(const Map &map, const Key &key)
{
    const auto found = map.find(key);
    return found == map.end() ? Qt::Unchecked : Qt::CheckState(found->second);
}

template <typename Key>
Qt::CheckState stored(const QHash<Key, Qt::CheckState> &map, const Key &key)
{
    return map.value(key, Qt::Unchecked);
}

template <typename Map, typename Key>
void store(Map &map, const Key &key, Qt::CheckState state)
{
    // Only the unticked state is dropped; a partly ticked row keeps its entry just as a ticked one
    // does.
    if (state == Qt::Unchecked)
        map.erase(key);
    else
        map[key] = state;
}

template <typename Key>
void store(QHash<Key, Qt::CheckState> &map, const Key &key, Qt::CheckState state)
{
    if (state == Qt::Unchecked)
        map.remove(key);
    else
        map.insert(key, state);
}

} // namespace

Qt::CheckState CTCheckerMngrData::getCategoryCheckState(int id) const { return stored(m_categories, id); }
void CTCheckerMngrData::setCategoryCheckState(int id, Qt::CheckState state) { store(m_categories, id, state); }
Qt::CheckState CTCheckerMngrData::getFavoriteFolderCheckState(int id) const { return stored(m_favoriteFolders, id); }
void CTCheckerMngrData::setFavoriteFolderCheckState(int id, Qt::CheckState state)
{
    store(m_favoriteFolders, id, state);
}
Qt::CheckState CTCheckerMngrData::getAuthorCheckState(int id) const { return stored(m_authors, id); }
void CTCheckerMngrData::setAuthorCheckState(int id, Qt::CheckState state) { store(m_authors, id, state); }
Qt::CheckState CTCheckerMngrData::getGlossaryCheckState(int id) const { return stored(m_glossaries, id); }
void CTCheckerMngrData::setGlossaryCheckState(int id, Qt::CheckState state) { store(m_glossaries, id, state); }
Qt::CheckState CTCheckerMngrData::getBookCheckState(int id) const { return stored(m_books, id); }
void CTCheckerMngrData::setBookCheckState(int id, Qt::CheckState state) { store(m_books, id, state); }
Qt::CheckState CTCheckerMngrData::getLetterCheckState(const QChar &letter) const { return stored(m_letters, letter); }
void CTCheckerMngrData::setLetterCheckState(const QChar &letter, Qt::CheckState state)
{
    store(m_letters, letter, state);
}
Qt::CheckState CTCheckerMngrData::getSectionCheckState(const QString &code) const { return stored(m_sections, code); }
void CTCheckerMngrData::setSectionCheckState(const QString &code, Qt::CheckState state)
{
    store(m_sections, code, state);
}

void CTCheckerMngrData::setSectionCheckState(int bookId, const QString &code, Qt::CheckState state)
{
    // The tick itself is kept by code alone, and the book id matters only for the list in
    // m_bookSections. The setter without a book id does not touch that list.
    store(m_sections, code, state);
    if (state != Qt::Unchecked) {
        m_bookSections[bookId].insert(code);
        return;
    }
    const auto book = m_bookSections.find(bookId);
    if (book == m_bookSections.end())
        return;
    book->remove(code);
    // The entry goes with its last code, so a book is listed only while it has codes in its set.
    if (book->isEmpty())
        m_bookSections.erase(book);
}

void CTCheckerMngrData::clearBookSections(int bookId)
{
    const auto book = m_bookSections.find(bookId);
    if (book == m_bookSections.end())
        return;
    for (const QString &code : *book)
        m_sections.remove(code);
    // The loop reads the set that book points to, so the entry can go only after it. If book 7
    // lists two codes, both leave m_sections first and then 7 leaves m_bookSections.
    m_bookSections.erase(book);
}

Qt::CheckState CTCheckerMngrData::getCheckState(KC::CatalogItemType type, const QVariant &id) const
{
    // The type decides how the id is read: a character for a letter, text for a section, a number
    // for the rest. A QVariant that cannot be converted gives 0 or an empty value, which is then
    // looked up like any other key.
    switch (type) {
    case KC::Letter:
        return getLetterCheckState(id.toChar());
    case KC::Category:
        return getCategoryCheckState(id.toInt());
    case KC::Author:
        return getAuthorCheckState(id.toInt());
    case KC::Book:
        return getBookCheckState(id.toInt());
    case KC::Section:
        return getSectionCheckState(id.toString());
    case KC::Glossary:
        return getGlossaryCheckState(id.toInt());
    case KC::FavoriteFolder:
        return getFavoriteFolderCheckState(id.toInt());
    default:
        qWarning("Unknown type(0x61869218): %d", int(type));
        return Qt::Unchecked;
    }
}

void CTCheckerMngrData::clear()
{
    m_categories.clear();
    m_favoriteFolders.clear();
    m_authors.clear();
    m_glossaries.clear();
    m_letters.clear();
    m_books.clear();
    m_sections.clear();
    // This has to be emptied along with m_sections: codes left here would let clearBookSections
    // remove ticks that were set later.
    m_bookSections.clear();
}
