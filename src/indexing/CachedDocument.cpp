/*
 * Refills one Lucene document by keeping a map from field name to field object beside it. init
 * starts a document, each set creates or updates a field and makes sure it is in the document, and
 * remove takes it out but keeps the object for later. The inDocument flag of an entry mirrors
 * whether the document holds its field, and the map and the document are always dropped together.
 */
#include "indexing/CachedDocument.h"

#include "Lucene.h"
#include "Document.h"
#include "Field.h"
#include "Reader.h"

#include <stdexcept>

namespace {

[[noreturn]] void throwInvalidArguments()
{
    throw std::invalid_argument("CachedDocument::set: Invalid arguments");
}

} // namespace

CachedDocument::CachedDocument() = default;

CachedDocument::~CachedDocument() = default;

void CachedDocument::init()
{
    m_fields.clear();
    m_document = Lucene::newLucene<Lucene::Document>();
}

void CachedDocument::release()
{
    m_fields.clear();
    m_document.reset();
}

void CachedDocument::set(const std::wstring &name, const std::wstring &value, Lucene::AbstractField::Store store,
                         Lucene::AbstractField::Index index)
{
    requireDocument();
    if (CachedField *entry = find(name)) {
        // A field's flags are fixed when it is made and setValue changes only its value, so other
        // flags cannot be honoured by reuse.
        if (entry->store != store || entry->index != index)
            throwInvalidArguments();
        entry->field->setValue(value);
        put(*entry);
        return;
    }
    CachedField entry{Lucene::newLucene<Lucene::Field>(name, value, store, index), store, index,
                      Lucene::AbstractField::TERM_VECTOR_NO, false};
    // put gets the entry inside the map, not the local one, so the flag it sets is kept.
    put(m_fields.emplace(name, std::move(entry)).first->second);
}

void CachedDocument::set(const std::wstring &name, const boost::shared_ptr<Lucene::Reader> &reader,
                         Lucene::AbstractField::TermVector termVector)
{
    // A reader field is analysed and never stored; a stored text field given a reader would keep an empty text.
    constexpr Lucene::AbstractField::Store readerStore = Lucene::AbstractField::STORE_NO;
    constexpr Lucene::AbstractField::Index readerIndex = Lucene::AbstractField::INDEX_ANALYZED;
    requireDocument();
    if (CachedField *entry = find(name)) {
        if (entry->termVector != termVector || entry->store != readerStore || entry->index != readerIndex)
            throwInvalidArguments();
        entry->field->setValue(reader);
        put(*entry);
        return;
    }
    CachedField entry{Lucene::newLucene<Lucene::Field>(name, reader, termVector), readerStore, readerIndex,
                      termVector, false};
    put(m_fields.emplace(name, std::move(entry)).first->second);
}

void CachedDocument::remove(const std::wstring &name)
{
    // No check for a document is needed: init and release clear the entries, so one marked
    // inDocument implies that m_document is set.
    CachedField *entry = find(name);
    if (!entry || !entry->inDocument)
        return;
    m_document->removeField(name);
    entry->inDocument = false;
}

CachedDocument::CachedField *CachedDocument::find(const std::wstring &name)
{
    const auto it = m_fields.find(name);
    return it == m_fields.end() ? nullptr : &it->second;
}

void CachedDocument::requireDocument() const
{
    if (!m_document)
        throw std::logic_error("CachedDocument::set: no document before init()");
}

void CachedDocument::put(CachedField &entry)
{
    // Lucene allows several fields of one name, so adding again would index the value twice.
    if (entry.inDocument)
        return;
    m_document->add(entry.field);
    entry.inDocument = true;
}
