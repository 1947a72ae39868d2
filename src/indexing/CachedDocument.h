#pragma once

#include "Lucene.h"
#include "AbstractField.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

// One Lucene document filled anew for every document of an indexing run: its field objects are made once
// and then only get new values, so a run of many thousand documents does not make many thousand fields.
class CachedDocument
{
public:
    CachedDocument();
    ~CachedDocument();

    // A new empty document; the old one and every cached field are dropped.
    void init();
    void release();

    // Throws std::invalid_argument when the field exists with other flags; the document stays as it was.
    void set(const std::wstring &name, const std::wstring &value, Lucene::AbstractField::Store store,
             Lucene::AbstractField::Index index);
    void set(const std::wstring &name, const boost::shared_ptr<Lucene::Reader> &reader,
             Lucene::AbstractField::TermVector termVector);
    // Takes the field out of the document; the next set puts the same field object back, at the end.
    void remove(const std::wstring &name);

    // Null before init and after release.
    const boost::shared_ptr<Lucene::Document> &document() const { return m_document; }

private:
    struct CachedField
    {
        boost::shared_ptr<Lucene::Field> field;
        Lucene::AbstractField::Store store;
        Lucene::AbstractField::Index index;
        Lucene::AbstractField::TermVector termVector;
        bool inDocument;
    };

    CachedField *find(const std::wstring &name);
    void requireDocument() const;
    void put(CachedField &entry);

    boost::shared_ptr<Lucene::Document> m_document;
    std::map<std::wstring, CachedField> m_fields;
};
