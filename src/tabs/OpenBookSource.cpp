// What the reader tells about the open book beyond its text: who wrote it and where the catalogue places it,
// the same place in another language or in other books of the work, and the source line of a copied selection.
#include "tabs/OpenBookStatus.h"

#include "core/ArchiBook.h"
#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/ParentHierarchyItem.h"
#include "core/Person.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/ArchiBookInfo.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <exception>

using KC = KestrovaConstants;

namespace {

// What the catalogue search raises when no category of the book is left to place it by.
constexpr const char *g_noCategoryLeft = "Book category not found!";

// The panel lists a person by the spiritual name alone; the query fills it for the page language only.
QVariantList personsOf(const std::vector<std::shared_ptr<Person>> &persons)
{
    QVariantList list;
    list.reserve(qsizetype(persons.size()));
    for (const std::shared_ptr<Person> &person : persons) {
        // Whatever language key comes first is taken. A person without a spiritual name stays in
        // the list with an empty name, so the id is still passed on.
        const QString name = person->spiritualName.empty() ? QString() : person->spiritualName.begin()->second;
        list.append(QVariantMap{{QStringLiteral("id"), person->id}, {QStringLiteral("name"), name}});
    }
    return list;
}

// Falls back from the spiritual name to last, first and middle name in that order. Empty parts are
// left out before joining, so a missing first name leaves one space between the other two.
QString personName(const Person &person, KC::Language language)
{
    // The query fills the spiritual names for the page language only.
    QString name = person.spiritualName.empty() ? QString() : person.spiritualName.begin()->second;
    if (!name.isEmpty())
        return name;
    QStringList parts;
    for (const LanguageString *part : {&person.lastName, &person.name, &person.middleName}) {
        const QString &text = part->getByLanguageOrAny(language);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Returns a map for the panel, or an invalid QVariant after showing the error. Everything is
// gathered inside one try block, so a failure in a later query discards the authors and paths
// already read.
QVariant OpenBookStatus::getBookInfo()
{
    try {
        // Thrown rather than returned, so that a closed book is logged and shown through the same
        // handler as a failed query.
        if (!isBookOpen())
            throw Exception("Book not open");
        const std::shared_ptr<KestrovaDB> db = getDB();
        const TabStatus *tab = tabStatus();
        const KC::Language language = tab ? tab->pageLanguage() : m_bookMngr.language();
        const BookBase &base = *m_bookMngr.bookBase();

        // The names are queried only for a non-empty list of ids; otherwise the map carries an
        // empty list, so its keys stay the same.
        QVariantList authors;
        if (!base.authors.empty())
            authors = personsOf(db->selectPersonSpiritalNames(language, base.authors));
        QVariantList commentators;
        if (!base.commentators.empty())
            commentators = personsOf(db->selectPersonSpiritalNames(language, base.commentators));

        // One path per placement: each search takes the first category not yet on a listed path.
        std::vector<int> excluded;
        QStringList categories;
        bool more = false;
        // The search reports through more whether another round is due, and excluded grows with
        // each round, which makes the next search take a different placement.
        do {
            std::vector<ParentHierarchyItem> path;
            try {
                path = ParentHierarchyItem::getParentHierarchyItems(db, language, KC::Categories, m_bookMngr.bookId(),
                                                                     KC::Book, excluded, &more);
            } catch (const DBNotFound &e) {
                // A further search finds nothing when the categories left all lie on paths already listed (a
                // book placed in a category and in its ancestor, the descendant first): those placements are
                // shown already, so the list is complete. Only a book with no category at all fails.
                if (categories.isEmpty() || std::strcmp(e.what(), g_noCategoryLeft) != 0)
                    throw;
                // Leaves the do loop and keeps the paths collected so far; the rethrow above goes
                // to the outer handler instead.
                break;
            }
            // Cuts everything after the last category. For category A, category B, book, the
            // reverse search stops at B and base() points just past it, at the book, which is
            // erased. With no category at all, base() is the beginning and the path becomes empty.
            const auto lastCategory = std::find_if(path.rbegin(), path.rend(), [](const ParentHierarchyItem &item) {
                return item.type == KC::Category;
            });
            path.erase(lastCategory.base(), path.end());
            // All categories on the path are excluded, not just the last, so an ancestor shown
            // here does not come back as a placement of its own.
            for (const ParentHierarchyItem &item : path) {
                if (item.type == KC::Category)
                    excluded.push_back(item.id.toInt());
            }
            categories.append(ParentHierarchyItem::toReadablePath(db, language, path));
        } while (more);

        return QVariantMap{{QStringLiteral("bookName"), m_bookMngr.bookInfo()->name},
                           {QStringLiteral("authors"), authors},
                           {QStringLiteral("commentators"), commentators},
                           {QStringLiteral("categories"), categories}};
    } catch (const std::exception &e) {
        qWarning("OpenBookStatus::getBookInfo: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

// Finds the first other language of the book that has a counterpart of the current section;
// InvalidLanguage means there is none or it could not be determined.
KC::Language OpenBookStatus::getAnotherBookLanguage()
{
    const TabStatus *tab = tabStatus();
    // The section is compared by pointer with the one the book holds now under the same code. One
    // left from an earlier load of the book fails this test, as does a page whose language has
    // already moved on from the open book's.
    if (!isBookOpen() || !m_currentSection || !tab || m_bookMngr.getSection(m_currentSection->code) != m_currentSection
        || m_bookMngr.language() != tab->pageLanguage())
        return KC::InvalidLanguage;
    try {
        const int bookId = m_bookMngr.bookId();
        // The cache holds the section lists of one book only, so a different book id empties it
        // before the first lookup.
        if (m_otherLanguageBookId != bookId) {
            m_otherLanguageSections.clear();
            m_otherLanguageBookId = bookId;
        }
        for (const KC::Language language : m_bookMngr.bookBase()->languages) {
            if (language == m_bookMngr.language())
                continue;
            auto cached = m_otherLanguageSections.find(language);
            // Each language is queried once per book, and an empty result is cached too. This
            // matters because the answer is asked for again whenever the current section changes.
            if (cached == m_otherLanguageSections.end())
                cached = m_otherLanguageSections.emplace(language, getDB()->selectBookSections(bookId, language)).first;
            if (findCorrespondingSection(*m_currentSection, cached->second))
                return language;
        }
    } catch (const std::exception &e) {
        // Only logged: this runs while the reader moves through the book, not in answer to a
        // request, so no message is shown.
        qWarning("getAnotherBookLanguage: %s", e.what());
    }
    return KC::InvalidLanguage;
}

// Counts the other books of the same work that the query finds for the current section's slug. An
// archiBookId of 0 means the book is tied to no work, and the query is skipped.
int OpenBookStatus::getArchiBookCount() const
{
    if (!isBookOpen() || m_bookMngr.bookBase()->archiBookId == 0 || !m_currentSection)
        return 0;
    try {
        // The result is lowered by one only when it is at least 1: 3 gives 2 and 0 stays 0 rather
        // than becoming -1.
        const int count = getDB()->selectArchiBookCount(m_bookMngr.bookBase()->archiBookId, m_currentSection->slug);
        // The open book is one of them.
        return count >= 1 ? count - 1 : count;
    } catch (const std::exception &e) {
        qWarning("getArchiBookCount: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return 0;
    }
}

// The map is filled step by step and returned even after an error, so callers may get it empty or
// with only the first keys present.
QVariantMap OpenBookStatus::getArchiBookInfo()
{
    QVariantMap answer;
    if (!isBookOpen() || m_bookMngr.bookBase()->archiBookId == 0 || !m_currentSection)
        return answer;
    try {
        const TabStatus *tab = tabStatus();
        const KC::Language language = tab ? tab->pageLanguage() : m_bookMngr.language();
        const int bookId = m_bookMngr.bookId();
        const std::shared_ptr<ArchiBookInfo> info = ArchiBookInfo::get(
            getDB(), language, m_bookMngr.bookBase()->archiBookId, bookId, m_currentSection, false, 0);
        answer.insert(QStringLiteral("archiBookId"), info->archiBook->id);
        // The work's name in exactly the page language: another language's name would not fit the heading.
        const auto name = info->archiBook->name.find(language);
        answer.insert(QStringLiteral("archiBookName"), name == info->archiBook->name.cend() ? QString() : name->second);
        QVariantList books;
        for (const ArchiBookInfoItem &item : info->items) {
            // Items without book data cannot be listed, and the open book is left out so that the
            // list offers only other books.
            if (!item.bookInfo || item.bookInfo->id == bookId)
                continue;
            QVariantList languages;
            for (const KC::Language each : item.languages)
                languages.append(QVariant::fromValue(each));
            books.append(QVariantMap{{QStringLiteral("id"), item.bookInfo->id},
                                     {QStringLiteral("name"), item.bookInfo->shortName},
                                     {QStringLiteral("languages"), languages}});
        }
        answer.insert(QStringLiteral("books"), books);
    } catch (const std::exception &e) {
        qWarning("getArchiBookInfo: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
    return answer;
}

// Builds the source line as authors, book name with section numbers and note, then ISBN, each part
// closed by a full stop: "A, B. Title, numbers, note. ISBN." A missing part takes its separator
// with it.
void OpenBookStatus::copyWithSource(const QString &sectionCode, const QString &selectedText, const QString &note)
{
    qDebug() << "OpenBookStatus::copyWithSource" << selectedText << note;
    try {
        if (!isBookOpen())
            throw Exception("ERROR 0xF6415644");
        const TabStatus *tab = tabStatus();
        const KC::Language language = tab ? tab->pageLanguage() : m_bookMngr.language();
        // The result may be null for an unknown code; then only the numbers are missing from the
        // line and the copy still goes through.
        const std::shared_ptr<const BookSection> section = m_bookMngr.getSection(sectionCode);

        QString line;
        const std::vector<int> &authors = m_bookMngr.bookBase()->authors;
        if (!authors.empty()) {
            for (const std::shared_ptr<Person> &person : getDB()->selectPersonSpiritalNames(language, authors)) {
                const QString name = personName(*person, language);
                // Skipped before the separator is added, so a nameless author leaves no stray
                // comma.
                if (name.isEmpty())
                    continue;
                if (!line.isEmpty())
                    line += QStringLiteral(", ");
                line += name;
            }
        }
        if (!line.isEmpty())
            line += QLatin1Char('.');

        const BookInfo &book = *m_bookMngr.bookInfo();
        // The numbers and the note qualify the book name, so without a name all three are omitted.
        if (!book.name.isEmpty()) {
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += book.name;
            if (section) {
                // A section numbered 0 at all three levels has no place to cite.
                if (section->numberCodeSection != 0 || section->numberCodeChapter != 0 || section->numberCodePoem != 0)
                    line += QStringLiteral(", ") + section->numberCodesToString();
            } else {
                qWarning() << "copyWithSource: section not found" << sectionCode;
            }
            if (!note.isEmpty()) {
                line += QStringLiteral(", ") + note;
                // The colon would otherwise meet the closing full stop: a note "Chapter 2:" ends
                // as "Chapter 2." in the line.
                if (line.endsWith(QLatin1Char(':')))
                    line.chop(1);
            }
            line += QLatin1Char('.');
        }
        if (!book.ISBN.isEmpty()) {
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += book.ISBN + QLatin1Char('.');
        }
        const QString text = selectedText.trimmed() + QStringLiteral("\n\n") + tr("Источник: ") + line;
        // Reached only when the whole line has been built, so an error on the way leaves the
        // previous clipboard content in place.
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    } catch (const std::exception &e) {
        qWarning("copyWithSource: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}
