#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <lucene++/LuceneHeaders.h>

#include <string>

namespace kestrova::test {

// A reader of what was committed to the index in directory, not of what a holder keeps open.
inline Lucene::IndexReaderPtr openCommitted(const QString &directory)
{
    return Lucene::IndexReader::open(Lucene::FSDirectory::open(directory.toStdWString()), true);
}

// The terms of one field in one document, as "text" or "text×frequency" when it occurs more than once.
inline QStringList termsOf(const Lucene::IndexReaderPtr &reader, int doc, const std::wstring &field)
{
    QStringList terms;
    const Lucene::TermEnumPtr termEnum = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
    do {
        const Lucene::TermPtr term = termEnum->term();
        if (!term || term->field() != field)
            break;
        const Lucene::TermDocsPtr docs = reader->termDocs(term);
        if (docs->skipTo(doc) && docs->doc() == doc) {
            const QString text = QString::fromStdWString(term->text());
            terms << (docs->freq() > 1 ? text + QStringLiteral("×%1").arg(docs->freq()) : text);
        }
        docs->close();
    } while (termEnum->next());
    termEnum->close();
    return terms;
}

// Damages an index: the largest of its files whose names match pattern is cut to half its length.
inline void cutInHalf(const QString &directory, const QString &pattern)
{
    const QStringList files = QDir(directory).entryList({pattern}, QDir::Files, QDir::Size);
    QVERIFY2(!files.isEmpty(), qPrintable(pattern));
    QFile file(directory + QLatin1Char('/') + files.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 2));
}

} // namespace kestrova::test
