/*
 * Keeps the favourites of one open book, both as a flat list and as lists by section index, so
 * that a section can quickly be given those that touch it. loadFavorite fills both, and the slots
 * for added and deleted favourites keep them in step and then ask the reader to rebuild the
 * affected sections. Favourites of other books or languages are ignored through isCurrentBook.
 * release returns to the state with no book loaded, which is also where a failed load ends.
 */
#include "favorites/FavoriteLogic.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/BookSection.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"

#include <QCoreApplication>

#include <algorithm>

// Without a tab the calling thread's connection is used. The tab is assigned in the body because a
// delegating constructor cannot initialise members itself.
FavoriteLogic::FavoriteLogic(TabStatus *tab, QObject *parent)
    : FavoriteLogic(tab ? tab->db() : KestrovaDB::getThreadDB(), parent)
{
    m_tab = tab;
}

FavoriteLogic::FavoriteLogic(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    m_sectionFavorites.max_load_factor(1.0f);
    // Without a helper the object still serves what it loads, but does not follow later changes.
    if (FavoriteHelper *helper = ApplicationServices::favoriteHelper()) {
        connect(helper, &FavoriteHelper::favoritesAdded, this, &FavoriteLogic::onfavoritesAdded);
        connect(helper, &FavoriteHelper::favoritesDeleted, this, &FavoriteLogic::onFavoritesDeleted);
    }
}

// Gives the sections a favourite covers, both ends included: from section 3 to section 5 is {3,
// 5}. Throws for a missing index, for a reversed range, and for an empty or reversed selection
// within one section. Across sections the offsets are not compared, as each counts within its own
// section.
FavoriteLogic::Range FavoriteLogic::getIndexesRange(const std::shared_ptr<const Favorite> &favorite)
{
    const SelectedPosition &start = favorite->startSelectedPosition();
    const SelectedPosition &end = favorite->endSelectedPosition();
    if (!start.sectionIndex() || !end.sectionIndex())
        throw Exception("ERROR 0xAECD84FF");
    const quint64 first = *start.sectionIndex();
    const quint64 last = *end.sectionIndex();
    if (first == last && start.offset() >= end.offset())
        throw Exception("ERROR 0xAECD8462");
    if (last < first)
        throw Exception("ERROR 0xAECD8463");
    return {size_t(first), size_t(last)};
}

// Answers 0 for a section outside the favourite, 2 for one holding its start or end, and 1 for one
// lying wholly inside. For sections 3 to 5: 3 gives 2, 4 gives 1, 5 gives 2 and 6 gives 0. A
// missing index gives 0 here, where getIndexesRange throws.
int FavoriteLogic::getSelectedType(const std::shared_ptr<const Favorite> &favorite, size_t sectionIndex)
{
    const std::optional<quint64> &first = favorite->startSelectedPosition().sectionIndex();
    const std::optional<quint64> &last = favorite->endSelectedPosition().sectionIndex();
    if (!first || !last || sectionIndex < *first || sectionIndex > *last)
        return 0;
    return sectionIndex == *first || sectionIndex == *last ? 2 : 1;
}

// With no book loaded nothing matches, so signals that arrive before a load or after release
// change no list.
bool FavoriteLogic::isCurrentBook(const std::shared_ptr<const Favorite> &favorite) const
{
    return m_bookId != 0 && m_language != KestrovaConstants::InvalidLanguage && favorite->bookId() == m_bookId
           && favorite->language() == m_language;
}

// Every section covered shares the same object: a favourite over 3 to 5 enters three lists. The
// range is computed first, so an invalid favourite throws before any list is touched.
void FavoriteLogic::addFavoriteInMap(const std::shared_ptr<Favorite> &favorite)
{
    const auto [first, last] = getIndexesRange(favorite);
    for (size_t index = first; index <= last; ++index)
        m_sectionFavorites[index].push_back(favorite);
}

// Shows the message once per loaded book; release clears the flag, so the next book can report
// again.
void FavoriteLogic::reportMarkupFailure()
{
    if (m_markupFailureReported)
        return;
    m_markupFailureReported = true;
    ApplicationServices::qShowError(QString(), QCoreApplication::translate("QApplication",
                                                                           "Не удалось загрузить избранное.\nЕсли "
                                                                           "проблема повторится, то попробуйте удалить "
                                                                           "избранное для этой книги."));
}

void FavoriteLogic::release()
{
    m_markupFailureReported = false;
    m_bookId = 0;
    m_language = KestrovaConstants::InvalidLanguage;
    m_favorites.clear();
    m_sectionFavorites.clear();
}

void FavoriteLogic::loadFavorite(int bookId, KestrovaConstants::Language language,
                                 const std::vector<QString> &sectionCodes)
{
    // The same book is not read again, even if its section codes differ. Reading it afresh takes a
    // release first.
    if (bookId == m_bookId && language == m_language)
        return;
    release();
    try {
        if (bookId == 0 || language == KestrovaConstants::InvalidLanguage)
            throw Exception("ERROR 0x54FF8715");
        // Set before the query and the early return, so that a book with no favourites yet is
        // still the current one and accepts those added later.
        m_bookId = bookId;
        m_language = language;
        m_favorites = m_db->selectFavorites(bookId, language);
        if (m_favorites.empty()) {
            qDebug("Favorites not exists");
            return;
        }
        // A stored position must still name its section: a book that changed since would mark wrong text.
        const auto checkPosition = [&sectionCodes](const SelectedPosition &position) {
            const std::optional<quint64> &index = position.sectionIndex();
            // The index must be below the number of sections: with 7 codes, 6 is the last one
            // valid. The bound is tested before the element is read.
            if (!index || *index >= sectionCodes.size() || sectionCodes[size_t(*index)] != position.sectionCode())
                throw Exception("ERROR 0xABCD8461");
        };
        // A favourite lacking a section code stays in the flat list but enters no section. A
        // failed check, by contrast, ends the whole load.
        for (const std::shared_ptr<Favorite> &favorite : m_favorites) {
            if (favorite->startSelectedPosition().sectionCode().isEmpty()
                || favorite->endSelectedPosition().sectionCode().isEmpty()) {
                qDebug("FavoriteLogic::loadFavorite: favorite %s skipped", qUtf8Printable(favorite->uuid().toString()));
                continue;
            }
            checkPosition(favorite->startSelectedPosition());
            checkPosition(favorite->endSelectedPosition());
            addFavoriteInMap(favorite);
        }
    } catch (const std::exception &e) {
        // Takes back what was indexed before the failure. The book id returns to 0 as well, so the
        // next call for this book tries again.
        release();
        ApplicationServices::qShowError(QString(), tr("Не удалось загрузить избранное: ") + QString::fromUtf8(e.what()));
    }
}

// The codes are collected in the book's section order, because their place in the vector is
// compared with the stored section index.
void FavoriteLogic::loadFavorite(const BookMngr &book)
{
    std::vector<QString> codes;
    codes.reserve(book.sections().size());
    for (const std::shared_ptr<const BookSection> &section : book.sections())
        codes.push_back(section->code);
    loadFavorite(book.bookId(), book.language(), codes);
}

// Looks up with find, so asking for a section does not insert an empty list. The reference points
// at the live list: a later addition or deletion changes it, and release ends it.
const std::vector<std::shared_ptr<Favorite>> &FavoriteLogic::getFavorites(size_t sectionIndex)
{
    const auto found = m_sectionFavorites.find(sectionIndex);
    if (found == m_sectionFavorites.end())
        return m_emptyFavorites;
    // Adds up what has been handed out: a favourite counts again for each section and each call.
    m_returnedFavoriteCount += quint32(found->second.size());
    return found->second;
}

void FavoriteLogic::onfavoritesAdded(const FavoriteConstArray &favorites)
{
    try {
        std::vector<Range> ranges;
        for (const std::shared_ptr<const Favorite> &added : favorites) {
            if (!isCurrentBook(added))
                continue;
            // The signal's record is const and shared with other listeners, so the lists get a
            // copy of their own.
            auto favorite = std::make_shared<Favorite>(*added);
            m_favorites.push_back(favorite);
            addFavoriteInMap(favorite);
            ranges.push_back(getIndexesRange(favorite));
        }
        // Called after the lists are up to date, so sections that are rebuilt find the new
        // favourites.
        reloadSections(ranges);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), tr("Не удалось загрузить избранное: ") + QString::fromUtf8(e.what()));
    }
}

void FavoriteLogic::onFavoritesDeleted(const FavoriteConstArray &favorites)
{
    try {
        std::vector<Range> ranges;
        for (const std::shared_ptr<const Favorite> &deleted : favorites) {
            if (!isCurrentBook(deleted))
                continue;
            const QUuid uuid = deleted->uuid();
            // Compared by uuid, not by pointer, since the signal carries a separately read record.
            const auto sameUuid = [&uuid](const std::shared_ptr<Favorite> &favorite) { return favorite->uuid() == uuid; };
            const auto found = std::find_if(m_favorites.begin(), m_favorites.end(), sameUuid);
            if (found == m_favorites.end())
                qWarning("ERROR 0xAECD8464");
            else
                m_favorites.erase(found);
            // Such favourites were left out of the section lists when the book was loaded, so
            // there is nothing to remove and no section to rebuild.
            if (deleted->startSelectedPosition().sectionCode().isEmpty()
                || deleted->endSelectedPosition().sectionCode().isEmpty()) {
                qDebug("FavoriteLogic::onFavoritesDeleted: favorite %s skipped", qUtf8Printable(uuid.toString()));
                continue;
            }
            // The sections are worked out from the deleted record. A favourite not found in one of
            // them is only logged, so that the remaining sections are still cleared.
            const Range range = getIndexesRange(deleted);
            for (size_t index = range.first; index <= range.second; ++index) {
                const auto list = m_sectionFavorites.find(index);
                if (list == m_sectionFavorites.end()) {
                    qWarning("ERROR 0xAECD8465");
                    continue;
                }
                const auto inList = std::find_if(list->second.begin(), list->second.end(), sameUuid);
                if (inList == list->second.end())
                    qWarning("ERROR 0xAECD8466");
                else
                    list->second.erase(inList);
            }
            ranges.push_back(range);
        }
        reloadSections(ranges);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), tr("Не удалось обновить избранное: ") + QString::fromUtf8(e.what()));
    }
}

void FavoriteLogic::reloadSections(const std::vector<Range> &ranges)
{
    // The sections are rebuilt by the reader's page state, which the page reports to even without ranges.
    PageStatus *page = m_tab ? m_tab->pageStatus() : nullptr;
    // The exception ends in the calling slot, which shows it. The lists have been updated by then
    // and stay so.
    if (!page || page->type() != UrlCreator::OpenBook)
        throw Exception("ERROR 0x45F20BE1");
    auto *reader = qobject_cast<OpenBookStatus *>(page);
    if (!reader)
        throw Exception("ERROR 0x45F20BE2");
    reader->reloadSections(ranges);
}
