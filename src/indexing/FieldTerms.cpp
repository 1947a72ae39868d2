// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "IndexReader.h"
#include "Term.h"
#include "TermDocs.h"
#include "TermEnum.h"

#include "indexing/FieldTerms.h"

#include <QScopeGuard>

void forEachFieldTerm(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                      const std::function<void(const Lucene::TermPtr &, const Lucene::TermDocsPtr &)> &visit)
{
    const Lucene::TermEnumPtr terms = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
    const Lucene::TermDocsPtr docs = reader->termDocs();
    const auto close = qScopeGuard([&] {
        terms->close();
        docs->close();
    });
    // The enumeration starts at the field's first term and runs in term order past its last.
    do {
        const Lucene::TermPtr term = terms->term();
        if (!term || term->field() != field)
            break;
        visit(term, docs);
    } while (terms->next());
}
