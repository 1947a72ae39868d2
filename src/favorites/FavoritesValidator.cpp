/*
 * Ties favourites to book sections and compares their quoted text with the text of the book. The
 * static functions turn a slug into one section code and a zero-based index and need only a
 * database. The rest works on an instance: after init() has loaded a book, check() has
 * getRawFavoriteText() cut the HTML between the two positions, section by section through
 * getBookSectionHtml(), and compares the plain text made from it with the quote. These three throw
 * until init() has succeeded. The HTML cache is kept from book to book.
 */
#include "favorites/FavoritesValidator.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include <QCoreApplication>
#include <QTextDocument>

QString FavoritesValidator::getUniqueSectionCode(const std::shared_ptr<KestrovaDB> &db,
                                                 KestrovaConstants::Language language, int bookId, const QString &slug)
{
    const std::vector<QString> codes = db->getSectionCodesBySlug(language, bookId, slug);
    if (codes.empty()) {
        qWarning("checkUniqueSectionSlug: section not found by slug: %s", qUtf8Printable(slug));
        throw Exception(QCoreApplication::translate("Kestrova", "Раздел книги не найден! (ERROR 0xE7841469)",
                                                    "FavoritesValidator"));
    }
    // With two or more matches nothing here tells which section the favourite means, so the slug
    // is refused instead of taking the first code.
    if (codes.size() > 1) {
        qWarning("checkUniqueSectionSlug: %d sections found by slug: %s", int(codes.size()), qUtf8Printable(slug));
        throw Exception(QCoreApplication::translate(
            "Kestrova", "Невозможно создать избранное для этого раздела книги!", "FavoritesValidator"));
    }
    return codes.front();
}

void FavoritesValidator::getUniqueSectionCodeAndIndex(const std::shared_ptr<KestrovaDB> &db,
                                                      KestrovaConstants::Language language, int bookId,
                                                      const QString &slug, QString &sectionCode,
                                                      unsigned long long &sectionIndex)
{
    sectionCode = getUniqueSectionCode(db, language, bookId, slug);
    const std::shared_ptr<BookSection> section = db->selectBookSection(sectionCode, language).first;
    // A stored index counts from 1 and the result from 0, so a stored 5 becomes 4. Zero or less
    // means no stored place; testing for that first also keeps a negative number out of the
    // unsigned conversion.
    if (section->index > 0) {
        sectionIndex = static_cast<unsigned long long>(section->index - 1);
        return;
    }
    // Sections stored without their place: their position among the book's sections stands for it.
    const std::vector<std::pair<QString, QString>> codesAndSlugs = db->selectBookSectionCodesAndSlugs(bookId, language);
    // The slug was found to be unique above, so the first match is the only one. A match in the
    // third pair gives index 2.
    for (size_t i = 0; i < codesAndSlugs.size(); ++i) {
        if (codesAndSlugs[i].second == slug) {
            sectionIndex = i;
            return;
        }
    }
}

// Fills in the start position before the end slug is looked up. When that second lookup throws,
// the start is already changed, so a caller that catches the exception must not treat the
// favourite as restored.
void FavoritesValidator::restoreFavoriteSection(const std::shared_ptr<KestrovaDB> &db, Favorite &favorite)
{
    QString code;
    unsigned long long index = 0;
    SelectedPosition &start = favorite.startSelectedPosition();
    SelectedPosition &end = favorite.endSelectedPosition();
    getUniqueSectionCodeAndIndex(db, favorite.language(), favorite.bookId(), start.sectionSlug().value_or(QString()),
                                 code, index);
    start.setSectionCode(code);
    start.setSectionIndex(index);
    // A passage inside one section needs one lookup, and both positions then share its code and
    // index.
    if (start.sectionSlug() == end.sectionSlug()) {
        end.setSectionCode(code);
        end.setSectionIndex(index);
        return;
    }
    getUniqueSectionCodeAndIndex(db, favorite.language(), favorite.bookId(), end.sectionSlug().value_or(QString()),
                                 code, index);
    end.setSectionCode(code);
    end.setSectionIndex(index);
}

FavoritesValidator::FavoritesValidator(std::shared_ptr<KestrovaDB> db)
    : m_db(std::move(db))
{
}

FavoritesValidator::~FavoritesValidator() = default;

bool FavoritesValidator::init(int bookId, KestrovaConstants::Language language)
{
    // Both are read before either is kept: a book half set up would let check() pair one book's record
    // with another book's section order.
    std::shared_ptr<BookInfo> bookInfo;
    std::unique_ptr<BookMngrSectionsIndexes> sectionsIndexes;
    try {
        bookInfo = m_db->selectBookInfo(bookId, language);
        sectionsIndexes = std::make_unique<BookMngrSectionsIndexes>(m_db, bookId, language);
    } catch (const DBNotFound &e) {
        qInfo("FavoritesValidator: init failed: %s", e.what());
        // Dropping the previous book as well makes later calls throw instead of checking
        // favourites against the wrong book. Exceptions other than DBNotFound leave init() with
        // the previous book still in place.
        m_bookInfo.reset();
        m_sectionsIndexes.reset();
        return false;
    }
    m_bookInfo = std::move(bookInfo);
    m_sectionsIndexes = std::move(sectionsIndexes);
    return true;
}

const QString &FavoritesValidator::getBookSectionHtml(const QString &sectionCode)
{
    if (!m_bookInfo || !m_sectionsIndexes)
        throw Exception("ERROR 0xF4517950");
    const KestrovaConstants::Language language = m_bookInfo->language;
    const auto key = std::make_pair(language, sectionCode);
    const auto cached = m_sectionHtmlCache.find(key);
    // The cache outlives init(): an entry made for an earlier book of the same language is not this book's,
    // and the database answers for it below.
    if (cached != m_sectionHtmlCache.end() && m_sectionsIndexes->hasSection(sectionCode))
        return cached->second;

    const std::pair<std::shared_ptr<BookSection>, int> section = m_db->selectBookSection(sectionCode, language);
    // The section was selected by code and language alone, so the book id that comes back with it
    // has to be compared with the current book.
    if (section.second != m_bookInfo->id)
        throw Exception("Error 0xF4517953: Wrong bookId");
    const std::shared_ptr<BookPart> part = m_db->selectBookPart(sectionCode, language, false);
    const std::shared_ptr<const BookMngr::Item> item =
        BookMngr::createItem(language, *m_sectionsIndexes, section.first, part);
    const std::shared_ptr<const HTMLCreator> creator = ApplicationServices::htmlCreator();
    if (!creator)
        throw Exception("FavoritesValidator: no page builder");
    // Without favourite marks: the offsets a favourite carries were counted on the text alone.
    QString html = creator->getBookSection(m_bookInfo, item, nullptr);
    // Reached on a miss, or when the cached code is not among this book's sections; the new HTML
    // then replaces the old entry. References into a std::map survive later insertions, so the
    // returned one stays usable while other sections are added.
    return m_sectionHtmlCache.insert_or_assign(key, std::move(html)).first->second;
}

QStringList FavoritesValidator::getRawFavoriteText(const std::shared_ptr<const Favorite> &favorite)
{
    if (!m_bookInfo || !m_sectionsIndexes)
        throw Exception("ERROR 0xF4517950");
    const SelectedPosition &start = favorite->startSelectedPosition();
    const SelectedPosition &end = favorite->endSelectedPosition();
    // Codes carry no order, so both ends are turned into places in the book's section order before
    // they are compared and walked.
    const quint64 first = m_sectionsIndexes->getIndex(start.sectionCode());
    const quint64 last =
        end.sectionCode() == start.sectionCode() ? first : m_sectionsIndexes->getIndex(end.sectionCode());
    QStringList fragments;
    if (first > last)
        return fragments;
    // With the start in section 4 and the end in section 6, section 4 is cut from the start offset
    // to its end, section 5 is taken whole, and section 6 runs from 0 to the end offset. When both
    // ends share a section, both cuts apply to the same HTML.
    for (quint64 index = first; index <= last; ++index) {
        const QString &html = getBookSectionHtml(m_sectionsIndexes->getSectionCode(static_cast<unsigned long>(index)));
        const int from = index == first
                             ? KestrovaText::getPosition(html, start.offset(), KestrovaText::ZeroAfterLeadingTags)
                             : 0;
        const int to = index == last ? KestrovaText::getPosition(html, end.offset(), KestrovaText::ZeroIsInvalid)
                                     : int(html.size());
        // An end before the start maps to no passage either; a negative length would take the rest of the
        // section.
        if (from == -1 || to == -1 || to < from) {
            qWarning("FavoritesValidator::getFavoriteText: search text failed. favorite uuid: %s",
                     qUtf8Printable(favorite->uuid().toString()));
            // Only this section is left out and the loop goes on, so the caller may get fewer
            // pieces than there are sections; the log line is the only sign of it.
            continue;
        }
        fragments.append(html.mid(from, to - from));
    }
    return fragments;
}

QString FavoritesValidator::rawFavoriteTextProcessByKestrovaText(const QStringList &fragments) const
{
    QString result;
    for (const QString &fragment : fragments) {
        const QString text = KestrovaText::getPlainText(fragment, int(fragment.size()));
        // Leading pieces without text are overwritten here, so they put no line break in front of
        // the result.
        if (result.isEmpty()) {
            result = text;
            continue;
        }
        // Sections are parted by one line break unless the text already ends with one: "abc" and
        // "def" give "abc\ndef", and "abc\n" and "def" give the same.
        if (!result.endsWith(u'\n'))
            result.append(u'\n');
        result.append(text);
    }
    return result;
}

QString FavoritesValidator::rawFavoriteTextProcessByTextDocument(const QStringList &fragments) const
{
    QTextDocument document;
    // The pieces are joined with nothing between them and parsed as one document, so line breaks
    // come from the markup and not from the section borders.
    document.setHtml(fragments.join(QString()));
    return document.toPlainText();
}

bool FavoritesValidator::check(const std::shared_ptr<const Favorite> &favorite)
{
    // These preconditions stand outside the try block, so calling with the wrong book throws and
    // is not mistaken for a text that differs.
    if (!m_sectionsIndexes || !m_bookInfo)
        throw Exception("ERROR 0xF4517950");
    if (favorite->language() != m_bookInfo->language)
        throw Exception("ERROR 0xF4517951");
    if (favorite->bookId() != m_bookInfo->id)
        throw Exception("ERROR 0xF4517952");

    const QByteArray uuid = favorite->uuid().toString().toUtf8();
    try {
        const QStringList fragments = getRawFavoriteText(favorite);
        const QString kestrovaTextVariant = rawFavoriteTextProcessByKestrovaText(fragments);
        // The text carried by the favourite itself comes first; the database is asked only when it
        // has none.
        const QString favoriteText =
            favorite->favoriteText() ? *favorite->favoriteText() : m_db->selectFavoriteText(favorite->uuid());
        if (kestrovaTextVariant == favoriteText)
            return true;

        qDebug("Process favorite text by QTextDocument");
        // The second conversion runs only after the first has failed to match exactly, since the
        // two may break lines differently.
        const QString textDocumentVariant = rawFavoriteTextProcessByTextDocument(fragments);
        if (textDocumentVariant == favoriteText)
            return true;

        qInfo("%s", qUtf8Printable(QStringLiteral("Не удалось проверить текст избранного при импорте. Пробуем "
                                                  "выполнить проверку текстов без переносов строк и пробелов")));
        // Takes its argument by value, so the full texts remain for the log below. Only line feeds
        // and plain spaces go, which makes "a b\nc" and "ab c" equal; tabs and non-breaking spaces
        // still count.
        const auto squeezed = [](QString text) {
            text.remove(u'\n');
            text.remove(u' ');
            return text;
        };
        if (squeezed(kestrovaTextVariant) == squeezed(favoriteText))
            return true;

        qInfo("FavoritesValidator: check failed: check favorite(uuid=%s) text error", uuid.constData());
        qInfo("rawFavoriteText: %s", qUtf8Printable(fragments.join(QString())));
        qInfo("favoriteText: %s", qUtf8Printable(favoriteText));
        qInfo("kestrovaTextVariant: %s", qUtf8Printable(kestrovaTextVariant));
        qInfo("textDocumentVariant: %s", qUtf8Printable(textDocumentVariant));
        return false;
    } catch (const std::exception &e) {
        qInfo("FavoritesValidator: check favorite(uuid=%s) failed: %s", uuid.constData(), e.what());
        return false;
    }
}
