// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "Field.h"
#include "StringUtils.h"

#include "indexing/BookIndexDocuments.h"

#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StringReader.h"
#include "search/ContentType.h"

#include <QDebug>

namespace {

using Lucene::AbstractField;

// The same for every section of the book, so it is built once from the categories as stored.
std::wstring categoriesText(const BookBase &bookBase)
{
    std::wstring text;
    for (const int category : bookBase.categories) {
        // The space keeps neighbouring ids apart: categories 3, 17 and 5 give "3 17 5". A book
        // without categories gives an empty text, and its documents then carry no categories
        // field.
        if (!text.empty())
            text += L' ';
        text += Lucene::StringUtils::toString(category);
    }
    return text;
}

// The document is refilled again and again, so an empty value has to take the field out; otherwise
// the value of an earlier filling would stay in it.
void setOrRemove(CachedDocument &document, const std::wstring &name, const std::wstring &value)
{
    if (value.empty())
        document.remove(name);
    else
        document.set(name, value, AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
}

// Makes one filling per paragraph. The next paragraph overwrites the same field objects, so
// addDocument has to be done with the document when it returns.
void emitSectionText(
    CachedDocument &document, const BookSection &section, const BookPart &part, const std::wstring &bookId,
    const std::wstring &shortName, const std::wstring &categories,
    const std::function<void(const boost::shared_ptr<Lucene::Document> &, const std::wstring &)> &addDocument)
{
    const std::wstring sectionCode = section.code.toStdWString();
    for (size_t e = 0; e < part.entities.size(); ++e) {
        const std::vector<QString> &paragraphs = part.entities[e]->paragraphs;
        for (size_t p = 0; p < paragraphs.size(); ++p) {
            // These four fields together locate the paragraph. They are not analysed, so each
            // value is indexed whole as one term, and they are stored so that a hit can be read
            // back. Both indexes count from 0: the second paragraph of a part's first entity gets
            // 0 and 1.
            document.set(BookFieldName::bookId, bookId, AbstractField::STORE_YES, AbstractField::INDEX_NOT_ANALYZED);
            document.set(BookFieldName::sectionCode, sectionCode, AbstractField::STORE_YES,
                         AbstractField::INDEX_NOT_ANALYZED);
            document.set(FTFieldName::entityIndex, Lucene::StringUtils::toString(int(e)), AbstractField::STORE_YES,
                         AbstractField::INDEX_NOT_ANALYZED);
            document.set(FTFieldName::paragraphIndex, Lucene::StringUtils::toString(int(p)), AbstractField::STORE_YES,
                         AbstractField::INDEX_NOT_ANALYZED);
            setOrRemove(document, FTFieldName::shortName, shortName);
            setOrRemove(document, FieldName::categories, categories);

            // The section's title is found with its first paragraph.
            const QString text = e == 0 && p == 0 ? section.title + QStringLiteral("\n\n") + paragraphs[p]
                                                  : paragraphs[p];
            const auto shared = boost::make_shared<const std::wstring>(text.toStdWString());
            // Each field gets a reader of its own: the writer closes a reader once it has read it.
            for (const ContentType &type : ContentType::getAllowedContentTypes())
                document.set(type.toString(), Lucene::newLucene<kestrova::StringReader>(shared),
                             AbstractField::TERM_VECTOR_NO);
            // The text passed along is the one the readers were given, so for the first paragraph
            // it includes the title and the blank line.
            addDocument(document.document(), *shared);
        }
    }
}

} // namespace

// Walks the sections with one cursor, i, into the parts. The document must have been through init
// before the call, since setting a field throws without it.
void emitBookIndexDocuments(
    KestrovaConstants::Language language, CachedDocument &document, const std::shared_ptr<BookBase> &bookBase,
    const std::shared_ptr<BookInfo> &bookInfo, const std::vector<std::shared_ptr<BookSection>> &sections,
    const std::vector<std::shared_ptr<BookPart>> &parts, const std::function<void()> &checkCancel,
    const std::function<void(const boost::shared_ptr<Lucene::Document> &, const std::wstring &)> &addDocument)
{
    // A mismatch is only logged; the book is still indexed.
    if (bookInfo->language != language)
        qWarning("Book language(%d) != index language(%d)", int(bookInfo->language), int(language));
    qDebug("Indexing bookId=%d", bookBase->id);

    // Every part has its section, so more parts than sections cannot be walked.
    if (sections.size() < parts.size())
        throw Exception("Indexing Unknown error 0x54657896");

    // The book's slug is the same throughout, so it is filled in once here and the section's slug
    // later. With the slugs "abc" and "one", ":book_slug/:section_slug" becomes
    // "abc/:section_slug" and then "abc/one".
    QString shortNamePattern = bookInfo->searchMacrosSection;
    if (!shortNamePattern.isEmpty())
        shortNamePattern.replace(QStringLiteral(":book_slug"), bookBase->slug, Qt::CaseSensitive);
    const std::wstring bookId = Lucene::StringUtils::toString(bookBase->id);
    const std::wstring categories = categoriesText(*bookBase);

    // The parts come in the sections' order; a section without text has no part.
    size_t i = 0;
    for (const std::shared_ptr<BookSection> &section : sections) {
        // The cursor moves only on a match. With sections a, b, c and parts a, c, section b is
        // skipped and both parts are used. With parts c, a, the walk passes a and b, takes c and
        // never reaches the second part.
        if (i >= parts.size() || parts[i]->sectionCode != section->code)
            continue;
        const BookPart &part = *parts[i];
        ++i;
        // It returns nothing, so throwing is its only way to stop the walk.
        checkCancel();
        // The replacement works on a copy, which keeps the placeholder in the pattern for the next
        // section.
        const std::wstring shortName =
            shortNamePattern.isEmpty()
                ? std::wstring()
                : QString(shortNamePattern).replace(QStringLiteral(":section_slug"), section->slug, Qt::CaseSensitive)
                      .toStdWString();
        emitSectionText(document, *section, part, bookId, shortName, categories, addDocument);
    }
    // A part left over matched no section at or after the cursor's place: its code is unknown,
    // repeated or out of order.
    if (i != parts.size())
        throw Exception("Indexing Unknown error 0x54657898");
}
