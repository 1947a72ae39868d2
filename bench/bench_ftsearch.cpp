// The full-text search end to end on a generated library, beside three outside anchors on the same
// paragraphs: ripgrep, raw Lucene++ and SQLite FTS5.
//
//   bench_ftsearch [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too):
//   - the library is generated and written into a library file;
//   - short names: the generator gives no book the pattern ":book_slug :section_slug", so this program
//     writes it into the library itself, before indexing: BookInfo<language>.searchMacrosSection becomes
//     ":book_slug :section_slug" for every third book in id order and for the language's longest book
//     (most sections with text), and empty for every other book (the generator's own patterns are cleared).
//     The longest book's slug gets "-<id>" when it holds no digit (as the generator names a slug it has
//     already given), so that a query of that slug twice, two words with a digit, is a short-name query
//     that matches every section of the book;
//   - the three writers of the program (IndexWriterThread, started together) index the library; they stay
//     open and are registered, as the application registers them, for the searches;
//   - per language, the paragraphs are exported once as plain text (the documents as the writer makes
//     them: the section title, two line breaks and the first paragraph, then each paragraph; markup
//     dropped, one paragraph a line) into 16 files for ripgrep, into a Lucene++ index (StandardAnalyzer,
//     Lucene's RussianAnalyzer for Russian, one document per paragraph) and into an SQLite FTS5 table
//     (tokenize "unicode61 remove_diacritics 2"), both in the temporary directory.
//
// The words, per language: w, the word of the program's exact field whose document frequency is closest
// to a tenth of the paragraphs (at least four letters, of the language's own script, one token in every
// analysis); v, the word that most often follows w in the paragraphs; the prefix, w's first three letters.
// The kinds: term "w", phrase "\"w v\"", ordered near "\"w v\"/10", unordered near "\"w v\"@10", prefix
// "pre*" in the program's query language; the same words in each anchor:
//   ripgrep   rg -F -i -c -j 8 over the language's 16 files (near: a regular expression, not -F, for up to
//             ten words between; prefix: the three letters as a fixed string); hits are matching lines,
//             substrings included; -i because the search ignores case too (words at the start of a sentence,
//             names);
//   Lucene++  IndexSearcher::search(query, 50) of a TermQuery, PhraseQuery, SpanNearQuery (slop 10, in
//             order or not) or PrefixQuery built from the analyser's terms;
//   FTS5      SELECT rowid ... MATCH ... ORDER BY rank LIMIT 50 (rank is bm25), all rows stepped; near is
//             NEAR(..., 10), which has no order.
// Ours, end to end: the query text is handed to a searcher of the program's pool (FTSearchThreadManager)
// on this, the GUI thread; the clock stops when SearchFinished has arrived here and the first 50 items of
// the results have been read with their book's record (bookInfo), their section's record (bookSection)
// and their address (createUrl), and the verse blocks the results page shows first (up to ten) made. Each case
// runs once unmeasured, then `runs` times; the tables give
// medians. The phases come from the searcher's own log line ("Search time: ... searchDuration=...
// waitResultsDuration=... processDocsDuration=... sortDuration=..."), caught by a message handler with the
// moment its "Query:" line and it arrive: before the search (queued call, parse, span collection), search,
// wait (waitResultsDuration: for the name matching, and for the previous search's results to be freed, which
// happens when the new ones take their place), result records, sort, the hop back to this thread, the first
// page.
//
// Also: the unordered near within the last book of the index it finds, beside the same over the whole library;
// "*:*", the query matching every paragraph (peak memory while it runs and the memory after its
// results go), the time from a rejection to InvalidSearchStatus, and a short-name query matching every
// section of the longest book (time and memory).

#include <lucene++/LuceneHeaders.h>
#include <lucene++/SpanTermQuery.h>

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/FoundHits.h"
#include "search/NameMatches.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchSettings.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchSignedInLibrary.h"
#include "SampleLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using kestrova::bench::say;
using kestrova::bench::g_searchLimitMs;
using kestrova::bench::g_indexingLimitMs;
using kestrova::bench::loadAverage;
using kestrova::bench::median;
using kestrova::bench::bookIds;
using kestrova::bench::forEachDocumentText;
using kestrova::bench::elapsedMs;
using kestrova::bench::nowMs;
using kestrova::bench::Logged;
using kestrova::bench::takeLogged;
using kestrova::bench::analyse;
using kestrova::bench::ofScript;
using kestrova::bench::programAnalyzer;
using kestrova::bench::languageScript;
using kestrova::bench::IndexWriters;
using kestrova::bench::PageTimes;
using kestrova::bench::SearchEnd;
using kestrova::bench::Verdicts;
using kestrova::bench::SignedInLibrary;

using KC = KestrovaConstants;

const std::vector<KC::Language> g_languages = {KC::English, KC::Russian, KC::Sanskrit};
// A case whose first measured run takes longer is not run again.
constexpr double g_slowMs = 2000.0;
constexpr int g_pageSize = 50;
// The verse blocks the results page shows before the reader scrolls.
constexpr std::size_t g_firstVerseBlocks = 10;
constexpr int g_rgFiles = 16;
constexpr int g_rgThreads = 8;
constexpr int g_near = 10;
constexpr int g_tabId = 1;
const QString g_shortNamePattern = QStringLiteral(":book_slug :section_slug");

// ---- output ---------------------------------------------------------------------------------------------

QString ms(double value)
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::number(value, 'f', value < 10 ? 2 : (value < 1000 ? 1 : 0));
}

QString ratio(double a, double b)
{
    if (a < 0 || b <= 0)
        return QStringLiteral("-");
    return QString::number(a / b, 'f', a / b < 10 ? 2 : 1);
}

QString mb(qint64 kilobytes)
{
    return kilobytes < 0 ? QStringLiteral("-") : QString::number(double(kilobytes) / 1024.0, 'f', 0);
}

// ---- memory ---------------------------------------------------------------------------------------------

struct Memory
{
    qint64 peakKb = -1; // VmHWM
    qint64 residentKb = -1; // VmRSS
};

Memory memoryNow()
{
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            memory.peakKb = line.mid(6).trimmed().split(' ').first().toLongLong();
        else if (line.startsWith("VmRSS:"))
            memory.residentKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return memory;
}

// The peak is the process's since its start (the indexing, the anchors): a measurement starts it anew from
// the memory resident now.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// ---- the library ------------------------------------------------------------------------------------------


struct LongestBook
{
    int bookId = 0;
    int sections = 0; // with text
    int sectionsWithParagraphs = 0; // of them, those that make documents
    QString slug;
};

struct ShortNames
{
    int books = 0;
    int withPattern = 0;
    LongestBook longest;
};

// Writes the short-name pattern into the library before it is indexed (see the head of this file).
std::map<KC::Language, ShortNames> writeShortNames(KestrovaDB &db)
{
    std::map<KC::Language, ShortNames> out;
    for (KC::Language language : g_languages) {
        ShortNames &names = out[language];
        const std::vector<int> ids = bookIds(db, language);
        names.books = int(ids.size());
        QSqlQuery counts = db.exec(QStringLiteral("SELECT s.bookId, COUNT(*) FROM BookParts%1 p JOIN BookSections%1 s "
                                                  "ON s.code = p.sectionCode GROUP BY s.bookId ORDER BY s.bookId")
                                       .arg(int(language)),
                                   true);
        while (counts.next()) {
            if (counts.value(1).toInt() > names.longest.sections)
                names.longest = {counts.value(0).toInt(), counts.value(1).toInt(), 0, QString()};
        }
        std::set<int> chosen{names.longest.bookId};
        for (std::size_t i = 0; i < ids.size(); i += 3)
            chosen.insert(ids[i]);
        db.exec(QStringLiteral("UPDATE BookInfo%1 SET searchMacrosSection = ''").arg(int(language)));
        for (int id : chosen) {
            QSqlQuery update(db.sqlDatabase());
            update.prepare(QStringLiteral("UPDATE BookInfo%1 SET searchMacrosSection = ? WHERE id = ?").arg(int(language)));
            update.addBindValue(g_shortNamePattern);
            update.addBindValue(id);
            db.exec(update);
        }
        names.withPattern = int(chosen.size());
        QSqlQuery slug = db.exec(QStringLiteral("SELECT slug FROM BookBase WHERE id = %1").arg(names.longest.bookId), true);
        if (slug.next())
            names.longest.slug = slug.value(0).toString();
        if (!names.longest.slug.contains(QRegularExpression(QStringLiteral("\\d")))) {
            names.longest.slug += QStringLiteral("-%1").arg(names.longest.bookId);
            QSqlQuery update(db.sqlDatabase());
            update.prepare(QStringLiteral("UPDATE BookBase SET slug = ? WHERE id = ?"));
            update.addBindValue(names.longest.slug);
            update.addBindValue(names.longest.bookId);
            db.exec(update);
        }
    }
    return out;
}

// ---- the export and the anchors -----------------------------------------------------------------------

QString plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString plain = html;
    plain.replace(tags, QStringLiteral(" "));
    plain.replace(blanks, QStringLiteral(" "));
    return plain.trimmed();
}

// Also counts the sections of the longest book that make documents: a short name is found only on them.
std::vector<QString> exportParagraphs(KestrovaDB &db, KC::Language language, LongestBook &longest)
{
    std::vector<QString> paragraphs;
    for (int id : bookIds(db, language)) {
        const auto sections = db.selectBookSections(id, language);
        const auto parts = db.selectBookParts(id, language);
        forEachDocumentText(sections, parts, [&](const QString &html) { paragraphs.push_back(plainText(html)); });
        if (id != longest.bookId)
            continue;
        for (const auto &part : parts) {
            longest.sectionsWithParagraphs += std::any_of(part->entities.begin(), part->entities.end(),
                                                          [](const auto &entity) { return !entity->paragraphs.empty(); });
        }
    }
    return paragraphs;
}

qint64 writeRgFiles(const std::vector<QString> &paragraphs, const QString &dir)
{
    QDir().mkpath(dir);
    qint64 bytes = 0;
    const std::size_t perFile = (paragraphs.size() + g_rgFiles - 1) / g_rgFiles;
    for (int f = 0; f < g_rgFiles; ++f) {
        QFile file(QStringLiteral("%1/part%2.txt").arg(dir).arg(f, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            throw Exception("cannot write the exported paragraphs");
        QByteArray chunk;
        for (std::size_t i = f * perFile; i < std::min(paragraphs.size(), (f + 1) * perFile); ++i) {
            chunk += paragraphs[i].toUtf8();
            chunk += '\n';
        }
        bytes += chunk.size();
        file.write(chunk);
    }
    return bytes;
}

Lucene::AnalyzerPtr anchorAnalyzer(KC::Language language)
{
    if (language == KC::Russian)
        return Lucene::newLucene<Lucene::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    return Lucene::newLucene<Lucene::StandardAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
}

const std::wstring g_anchorField = L"text";

void buildLuceneAnchor(const std::vector<QString> &paragraphs, KC::Language language, const QString &dir)
{
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(Lucene::FSDirectory::open(dir.toStdWString()),
                                                               anchorAnalyzer(language), true,
                                                               Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    writer->setRAMBufferSizeMB(128.0);
    for (const QString &paragraph : paragraphs) {
        const auto document = Lucene::newLucene<Lucene::Document>();
        document->add(Lucene::newLucene<Lucene::Field>(g_anchorField, paragraph.toStdWString(), Lucene::Field::STORE_NO,
                                                       Lucene::Field::INDEX_ANALYZED));
        writer->addDocument(document);
    }
    writer->optimize();
    writer->commit();
    writer->close();
}

class Fts5
{
public:
    explicit Fts5(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw Exception("FTS5 anchor: cannot open its file");
    }
    ~Fts5() { sqlite3_close(m_db); }
    Fts5(const Fts5 &) = delete;
    Fts5 &operator=(const Fts5 &) = delete;

    bool hasFts5()
    {
        bool found = false;
        query("PRAGMA compile_options", {}, [&](sqlite3_stmt *s) {
            found = found || QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))) == "ENABLE_FTS5";
        });
        return found;
    }

    void build(const QString &table, const std::vector<QString> &paragraphs)
    {
        execute(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')")
                    .arg(table));
        execute(QStringLiteral("BEGIN"));
        sqlite3_stmt *insert = prepare(QStringLiteral("INSERT INTO %1(rowid, body) VALUES(?, ?)").arg(table));
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            const QByteArray utf8 = paragraphs[i].toUtf8();
            sqlite3_bind_int64(insert, 1, sqlite3_int64(i));
            sqlite3_bind_text(insert, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw Exception(QStringLiteral("FTS5 anchor: insert failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        execute(QStringLiteral("COMMIT"));
        execute(QStringLiteral("INSERT INTO %1(%1) VALUES('optimize')").arg(table));
    }

    // The top 50 by bm25, every row stepped; returns the rows read, or -1 on an error (in error).
    int top(const QString &table, const QString &match, QString &error)
    {
        int rows = 0;
        const bool ok = query(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rank LIMIT %2")
                                  .arg(table)
                                  .arg(g_pageSize),
                              match, [&](sqlite3_stmt *s) { rows += sqlite3_column_int64(s, 0) >= 0 ? 1 : 0; }, &error);
        return ok ? rows : -1;
    }

    int count(const QString &table, const QString &match)
    {
        int total = -1;
        QString error;
        query(QStringLiteral("SELECT count(*) FROM %1 WHERE %1 MATCH ?").arg(table), match,
              [&](sqlite3_stmt *s) { total = sqlite3_column_int(s, 0); }, &error);
        return total;
    }

    QString version() const { return QString::fromLatin1(sqlite3_libversion()); }

private:
    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK)
            throw Exception(QStringLiteral("FTS5 anchor: %1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(m_db))));
        return statement;
    }

    void execute(const QString &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            const QString error = QString::fromUtf8(message ? message : "?");
            sqlite3_free(message);
            throw Exception(QStringLiteral("FTS5 anchor: %1: %2").arg(sql, error));
        }
    }

    bool query(const QString &sql, const QString &argument, const std::function<void(sqlite3_stmt *)> &row,
               QString *error = nullptr)
    {
        sqlite3_stmt *statement = prepare(sql);
        const QByteArray utf8 = argument.toUtf8();
        if (!argument.isNull())
            sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        const bool ok = step == SQLITE_DONE;
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(statement);
        return ok;
    }

    sqlite3 *m_db = nullptr;
};

// ---- the words ------------------------------------------------------------------------------------------

int letters(const QString &s)
{
    return int(std::count_if(s.begin(), s.end(), [](QChar c) { return c.isLetter(); }));
}

struct Words
{
    QString w;        // as typed
    int wDocs = 0;    // paragraphs with it in the program's exact field
    QString v;        // the most frequent follower of w
    int follows = 0;  // times v follows w
    QString prefix;
    std::wstring anchorW; // the anchor analyser's terms
    std::wstring anchorV;
};

struct Search
{
    KC::Language language = KC::InvalidLanguage;
    QString code;
    int paragraphs = 0;
    qint64 textBytes = 0;
    QString rgDir;
    QString ftsTable;
    Lucene::IndexReaderPtr anchorReader;
    Lucene::IndexSearcherPtr anchorSearcher;
    Lucene::AnalyzerPtr anchorAnalyzer;
    Words words;
};

// A word both analyses keep as one term that both indexes hold; its anchor term in `anchorTerm`.
bool searchable(const QString &word, const Lucene::IndexReaderPtr &ours, const Lucene::AnalyzerPtr &oursAnalyzer,
                const Search &search, std::wstring &anchorTerm)
{
    if (kestrova::bench::plainDocs(ours, oursAnalyzer, word.toStdWString()) == 0)
        return false;
    const std::vector<std::wstring> anchor = analyse(search.anchorAnalyzer, g_anchorField, word.toStdWString());
    if (anchor.size() != 1 ||
        search.anchorReader->docFreq(Lucene::newLucene<Lucene::Term>(g_anchorField, anchor.front())) == 0)
        return false;
    anchorTerm = anchor.front();
    return true;
}

// w: the exact field's word closest to a tenth of the paragraphs.
bool pickW(const Lucene::IndexReaderPtr &ours, Search &search)
{
    const Lucene::AnalyzerPtr analyzer = programAnalyzer(search.language);
    const QChar::Script script = languageScript(search.language);
    const auto candidates =
        kestrova::bench::exactWordsNear(ours, std::max(1, search.paragraphs / 10), [script](const QString &word) {
            return letters(word) >= 4 && ofScript(word, script);
        });
    for (const auto &[docs, word] : candidates) {
        if (searchable(word, ours, analyzer, search, search.words.anchorW)) {
            search.words.w = word;
            search.words.wDocs = docs;
            search.words.prefix = word.left(3);
            return true;
        }
    }
    return false;
}

QStringList tokens(const QString &paragraph)
{
    QStringList out;
    QString current;
    for (QChar c : paragraph) {
        if (c.isLetterOrNumber() || c.isMark()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.append(current.toLower());
            current.clear();
        }
    }
    if (!current.isEmpty())
        out.append(current.toLower());
    return out;
}

// v: the word that most often follows w in the paragraphs.
bool pickV(const Lucene::IndexReaderPtr &ours, const std::vector<QString> &paragraphs, Search &search)
{
    const Lucene::AnalyzerPtr analyzer = programAnalyzer(search.language);
    const QChar::Script script = languageScript(search.language);
    const QString w = search.words.w.toLower();
    std::unordered_map<QString, int> followers;
    for (const QString &paragraph : paragraphs) {
        if (!paragraph.contains(search.words.w, Qt::CaseInsensitive))
            continue;
        const QStringList words = tokens(paragraph);
        for (int i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == w)
                ++followers[words[i + 1]];
        }
    }
    std::vector<std::pair<int, QString>> byCount;
    for (const auto &[word, count] : followers) {
        if (word != w && letters(word) >= 2 && ofScript(word, script))
            byCount.emplace_back(count, word);
    }
    std::sort(byCount.begin(), byCount.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto &[count, word] : byCount) {
        if (searchable(word, ours, analyzer, search, search.words.anchorV)) {
            search.words.v = word;
            search.words.follows = count;
            return true;
        }
    }
    return false;
}

// ---- the cases --------------------------------------------------------------------------------------------

enum class Kind { Term, Phrase, OrderedNear, UnorderedNear, Prefix, Every };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Term: return "term";
    case Kind::Phrase: return "phrase";
    case Kind::OrderedNear: return "ordered near";
    case Kind::UnorderedNear: return "unordered near";
    case Kind::Prefix: return "prefix";
    case Kind::Every: return "every paragraph";
    }
    return "?";
}

QString oursQuery(Kind kind, const Words &words)
{
    switch (kind) {
    case Kind::Term: return words.w;
    case Kind::Phrase: return QStringLiteral("\"%1 %2\"").arg(words.w, words.v);
    case Kind::OrderedNear: return QStringLiteral("\"%1 %2\"/%3").arg(words.w, words.v).arg(g_near);
    case Kind::UnorderedNear: return QStringLiteral("\"%1 %2\"@%3").arg(words.w, words.v).arg(g_near);
    case Kind::Prefix: return words.prefix + QLatin1Char('*');
    case Kind::Every: return QStringLiteral("*:*");
    }
    return {};
}

// ripgrep's syntax: only ASCII punctuation is special (QRegularExpression::escape escapes every letter
// outside ASCII, which ripgrep refuses).
QString rgEscape(const QString &word)
{
    QString out;
    for (QChar c : word) {
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// ripgrep's arguments after the common ones: the pattern, with -F for a fixed string.
QStringList rgPattern(Kind kind, const Words &words)
{
    const QString w = rgEscape(words.w);
    const QString v = rgEscape(words.v);
    const QString between = QStringLiteral("(?:\\W+\\w+){0,%1}\\W+").arg(g_near);
    switch (kind) {
    case Kind::Term: return {QStringLiteral("-F"), QStringLiteral("--"), words.w};
    case Kind::Phrase: return {QStringLiteral("-F"), QStringLiteral("--"), words.w + QLatin1Char(' ') + words.v};
    case Kind::OrderedNear: return {QStringLiteral("--"), QStringLiteral("\\b%1\\b%2%3\\b").arg(w, between, v)};
    case Kind::UnorderedNear:
        return {QStringLiteral("--"),
                QStringLiteral("\\b%1\\b%2%3\\b|\\b%3\\b%2%1\\b").arg(w, between, v)};
    case Kind::Prefix: return {QStringLiteral("-F"), QStringLiteral("--"), words.prefix};
    case Kind::Every: return {QStringLiteral("-F"), QStringLiteral("--"), QString()};
    }
    return {};
}

QString ftsMatch(Kind kind, const Words &words)
{
    switch (kind) {
    case Kind::Term: return QStringLiteral("\"%1\"").arg(words.w);
    case Kind::Phrase: return QStringLiteral("\"%1 %2\"").arg(words.w, words.v);
    case Kind::OrderedNear:
    case Kind::UnorderedNear: return QStringLiteral("NEAR(\"%1\" \"%2\", %3)").arg(words.w, words.v).arg(g_near);
    case Kind::Prefix: return QStringLiteral("\"%1\"*").arg(words.prefix);
    case Kind::Every: return {};
    }
    return {};
}

Lucene::QueryPtr luceneQuery(Kind kind, const Words &words)
{
    const auto term = [](const std::wstring &t) { return Lucene::newLucene<Lucene::Term>(g_anchorField, t); };
    const auto span = [&](Kind k) {
        Lucene::Collection<Lucene::SpanQueryPtr> clauses = Lucene::Collection<Lucene::SpanQueryPtr>::newInstance();
        clauses.add(Lucene::newLucene<Lucene::SpanTermQuery>(term(words.anchorW)));
        clauses.add(Lucene::newLucene<Lucene::SpanTermQuery>(term(words.anchorV)));
        return Lucene::newLucene<Lucene::SpanNearQuery>(clauses, g_near, k == Kind::OrderedNear);
    };
    switch (kind) {
    case Kind::Term: return Lucene::newLucene<Lucene::TermQuery>(term(words.anchorW));
    case Kind::Phrase: {
        const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
        phrase->add(term(words.anchorW));
        phrase->add(term(words.anchorV));
        return phrase;
    }
    case Kind::OrderedNear:
    case Kind::UnorderedNear: return span(kind);
    case Kind::Prefix: return Lucene::newLucene<Lucene::PrefixQuery>(term(words.prefix.toLower().toStdWString()));
    case Kind::Every: return Lucene::newLucene<Lucene::MatchAllDocsQuery>();
    }
    return {};
}

// ---- ours ---------------------------------------------------------------------------------------------

struct OursRun
{
    bool finished = false;
    QString error;
    double finishedMs = -1; // SearchFinished arrived on this thread
    double pageMs = -1;     // and the first page read
    int items = 0;
    int books = 0;
    int totalFreq = 0;
    int authorMatches = 0;
    int bookNameMatches = 0;
    int shortNameMatches = 0;
    // Phases, ms: before the index search, the logged ones, the hop back, the first page.
    double before = -1;
    Logged logged;
    double back = -1;
    double page = -1;
    // Of the first page: the book records, the section records, the addresses.
    PageTimes pageParts;
    // The item records made by then (all items when the records are made beforehand).
    int made = -1;
};

OursRun runOurs(FTSearchThread *searcher, const std::shared_ptr<const FTSearchSettings> &settings)
{
    OursRun run;
    takeLogged();
    SearchEnd end(searcher);

    const double start = nowMs();
    try {
        searcher->search(settings);
    } catch (const Exception &e) {
        run.error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return run;
    }
    end.wait(g_searchLimitMs);
    run.finishedMs = nowMs() - start;
    end.disconnect();

    if (!end.finished(run.error))
        return run;
    run.finished = true;
    const auto results = kestrova::bench::finishedResults(searcher, run.error);
    if (!results)
        return run;
    // The first page as the result page reads it.
    const auto &items = results->items->items;
    const qint64 touched = kestrova::bench::readFirstPage(items, g_pageSize, g_tabId, run.error, &run.pageParts);
    try {
        for (std::size_t i = 0; i < std::min(results->shortNameMatches.size(), g_firstVerseBlocks); ++i) {
            if (!results->shortNameMatches.at(i))
                run.error = QStringLiteral("verse block %1 not made").arg(i);
        }
    } catch (const std::exception &e) {
        run.error = QStringLiteral("verse block: ") + QString::fromUtf8(e.what());
    }
    run.pageMs = nowMs() - start;
    if (touched == 0 && !items.empty() && run.error.isEmpty())
        run.error = QStringLiteral("first page empty");
    run.items = int(items.size());
    run.made = results->items->foundHits() ? int(results->items->foundHits()->madeCount()) : run.items;
    run.books = int(results->books.size());
    run.totalFreq = results->totalFreq;
    run.authorMatches = int(results->authorMatches.size());
    run.bookNameMatches = int(results->bookNameMatches.size());
    run.shortNameMatches = int(results->shortNameMatches.size());
    run.logged = takeLogged();
    if (run.logged.queryAt >= 0)
        run.before = run.logged.queryAt - start;
    if (run.logged.phasesAt >= 0)
        run.back = start + run.finishedMs - run.logged.phasesAt;
    run.page = run.pageMs - run.finishedMs;
    return run;
}

// Gives the searcher's last results back (the release the pool makes) and waits for it to forget them.
void releaseResults(FTSearchThread *searcher)
{
    if (searcher->status() == KC::InvalidSearchStatus)
        return;
    searcher->release();
    SearchEnd(searcher).wait(g_searchLimitMs);
    if (searcher->status() != KC::InvalidSearchStatus) {
        QEventLoop loop;
        QObject::connect(searcher, &Searcher::statusChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// ---- the table --------------------------------------------------------------------------------------------

struct CaseResult
{
    Kind kind;
    QString query;
    int runs = 0;
    QString note;
    // ours: medians
    double oursMs = -1;
    int made = -1;
    double finishedMs = -1;
    double before = -1, search = -1, waitNames = -1, process = -1, sort = -1, back = -1, page = -1;
    double pageBooks = -1, pageSections = -1, pageUrls = -1;
    int items = -1;
    int books = -1;
    int names = 0;
    // anchors: medians and hits
    double rgMs = -1;
    qint64 rgHits = -1;
    double luceneMs = -1;
    int luceneHits = -1;
    double ftsMs = -1;
    int ftsHits = -1;
};

std::pair<double, qint64> runRg(const QString &dir, const QStringList &pattern)
{
    QProcess process;
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("-j"), QString::number(g_rgThreads),
                          QStringLiteral("--no-config")};
    arguments += pattern;
    arguments.append(dir);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("rg"), arguments);
    if (!process.waitForFinished(g_searchLimitMs))
        return {-1, -1};
    const double elapsed = elapsedMs(clock);
    // rg exits 1 when nothing matched.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1)
        return {-1, -1};
    qint64 hits = 0;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const int colon = line.lastIndexOf(':');
        if (!line.isEmpty())
            hits += line.mid(colon + 1).toLongLong();
    }
    return {elapsed, hits};
}

CaseResult runCase(FTSearchThread *searcher, const Search &search, Fts5 &fts, Kind kind, int runs, bool withRg)
{
    CaseResult result;
    result.kind = kind;
    result.query = oursQuery(kind, search.words);
    const auto settings = std::make_shared<const FTSearchSettings>(search.language, ContentType(ContentType::A), result.query);

    std::vector<double> total, finished, before, searchMs, waitNames, process, sort, back, page, pageBooks,
        pageSections, pageUrls;
    runOurs(searcher, settings); // unmeasured
    for (int i = 0; i < runs; ++i) {
        const OursRun run = runOurs(searcher, settings);
        if (!run.error.isEmpty())
            result.note = run.error;
        if (!run.finished)
            break;
        total.push_back(run.pageMs);
        finished.push_back(run.finishedMs);
        before.push_back(run.before);
        searchMs.push_back(run.logged.search);
        waitNames.push_back(run.logged.waitNames);
        process.push_back(run.logged.process);
        sort.push_back(run.logged.sort);
        back.push_back(run.back);
        page.push_back(run.page);
        pageBooks.push_back(run.pageParts.books);
        pageSections.push_back(run.pageParts.sections);
        pageUrls.push_back(run.pageParts.urls);
        result.items = run.items;
        result.made = run.made;
        result.books = run.books;
        result.names = run.authorMatches + run.bookNameMatches + run.shortNameMatches;
        result.runs = i + 1;
        if (run.pageMs > g_slowMs)
            break;
    }
    result.oursMs = median(total);
    result.finishedMs = median(finished);
    result.before = median(before);
    result.search = median(searchMs);
    result.waitNames = median(waitNames);
    result.process = median(process);
    result.sort = median(sort);
    result.back = median(back);
    result.page = median(page);
    result.pageBooks = median(pageBooks);
    result.pageSections = median(pageSections);
    result.pageUrls = median(pageUrls);

    if (withRg) {
        const QStringList pattern = rgPattern(kind, search.words);
        runRg(search.rgDir, pattern);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const auto [elapsed, hits] = runRg(search.rgDir, pattern);
            if (elapsed < 0)
                break;
            times.push_back(elapsed);
            result.rgHits = hits;
        }
        result.rgMs = median(times);
    }

    {
        const Lucene::QueryPtr query = luceneQuery(kind, search.words);
        search.anchorSearcher->search(query, g_pageSize);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const Lucene::TopDocsPtr top = search.anchorSearcher->search(query, g_pageSize);
            times.push_back(elapsedMs(clock));
            result.luceneHits = top->totalHits;
        }
        result.luceneMs = median(times);
    }

    const QString match = ftsMatch(kind, search.words);
    if (!match.isEmpty()) {
        QString error;
        fts.top(search.ftsTable, match, error);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const int rows = fts.top(search.ftsTable, match, error);
            times.push_back(elapsedMs(clock));
            if (rows < 0) {
                result.note += QStringLiteral(" FTS5: ") + error;
                times.clear();
                break;
            }
        }
        result.ftsMs = median(times);
        result.ftsHits = fts.count(search.ftsTable, match);
    }
    return result;
}

QString hits(qint64 value)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value);
}

void caseHeader()
{
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
            .arg(QStringLiteral("kind"), -15)
            .arg(QStringLiteral("ours ms"), 9)
            .arg(QStringLiteral("items"), 8)
            .arg(QStringLiteral("rg ms"), 8)
            .arg(QStringLiteral("rg lines"), 9)
            .arg(QStringLiteral("Lucene ms"), 10)
            .arg(QStringLiteral("Lucene"), 8)
            .arg(QStringLiteral("FTS5 ms"), 8)
            .arg(QStringLiteral("FTS5"), 8)
            .arg(QStringLiteral("/rg"), 6)
            .arg(QStringLiteral("/Lucene"), 8)
        + QStringLiteral(" %1  query").arg(QStringLiteral("/FTS5"), 6));
}

void caseRow(const CaseResult &r)
{
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
            .arg(QLatin1String(kindName(r.kind)), -15)
            .arg(ms(r.oursMs), 9)
            .arg(hits(r.items), 8)
            .arg(ms(r.rgMs), 8)
            .arg(hits(r.rgHits), 9)
            .arg(ms(r.luceneMs), 10)
            .arg(hits(r.luceneHits), 8)
            .arg(ms(r.ftsMs), 8)
            .arg(hits(r.ftsHits), 8)
            .arg(ratio(r.oursMs, r.rgMs), 6)
            .arg(ratio(r.oursMs, r.luceneMs), 8)
        + QStringLiteral(" %1  %2%3%4")
              .arg(ratio(r.oursMs, r.ftsMs), 6)
              .arg(r.query, r.runs == 1 ? QStringLiteral("  (ours: 1 run, over %1 s)").arg(g_slowMs / 1000) : QString(),
                   r.note.isEmpty() ? QString() : QStringLiteral("  [%1]").arg(r.note)));
}

void phaseHeader()
{
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
            .arg(QStringLiteral("kind"), -15)
            .arg(QStringLiteral("before"), 8)
            .arg(QStringLiteral("search"), 8)
            .arg(QStringLiteral("wait"), 8)
            .arg(QStringLiteral("records"), 8)
            .arg(QStringLiteral("sort"), 6)
            .arg(QStringLiteral("hop"), 6)
            .arg(QStringLiteral("page"), 7)
            .arg(QStringLiteral("finished"), 9)
            .arg(QStringLiteral("books"), 6)
            .arg(QStringLiteral("names found"), 12)
        + QStringLiteral("  page: book / section records / addresses; item records made"));
}

void phaseRow(const CaseResult &r)
{
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11")
            .arg(QLatin1String(kindName(r.kind)), -15)
            .arg(ms(r.before), 8)
            .arg(ms(r.search), 8)
            .arg(ms(r.waitNames), 8)
            .arg(ms(r.process), 8)
            .arg(ms(r.sort), 6)
            .arg(ms(r.back), 6)
            .arg(ms(r.page), 7)
            .arg(ms(r.finishedMs), 9)
            .arg(hits(r.books), 6)
            .arg(r.names, 12)
        + QStringLiteral("  %1 / %2 / %3; %4").arg(ms(r.pageBooks), ms(r.pageSections), ms(r.pageUrls)).arg(r.made));
}

// The largest phase of a case, for the verdicts.
QString whereTimeGoes(const CaseResult &r)
{
    const std::vector<std::pair<const char *, double>> phases = {
        {"before the search (queue, parse, span collection)", r.before},
        {"index search and collection", r.search},
        {"waiting for the name matching and freeing the previous results", r.waitNames},
        {"result records", r.process},
        {"sort", r.sort},
        {"hop to the GUI thread", r.back},
        {"first page", r.page}};
    const auto top = std::max_element(phases.begin(), phases.end(),
                                      [](const auto &a, const auto &b) { return a.second < b.second; });
    if (top->second < 0)
        return QStringLiteral("no phases logged");
    return QStringLiteral("most in %1: %2 of %3 ms").arg(QLatin1String(top->first), ms(top->second), ms(r.oursMs));
}

void judge(const QString &code, const CaseResult &r, Verdicts &verdicts)
{
    const QString kind = QLatin1String(kindName(r.kind));
    const auto line = [&](const QString &goal, double anchor, double factor) {
        return QStringLiteral("%1 %2: ours %3 ms %4 %5 (%6 ms)%7")
            .arg(code, kind, ms(r.oursMs), r.oursMs >= 0 && r.oursMs <= anchor * factor ? QStringLiteral("<=")
                                                                                        : QStringLiteral(">"),
                 goal, ms(anchor * factor),
                 r.oursMs >= 0 && r.oursMs <= anchor * factor ? QString() : QStringLiteral("; ") + whereTimeGoes(r));
    };
    if (r.oursMs < 0) {
        verdicts.missed.append(QStringLiteral("%1 %2: no result (%3)").arg(code, kind, r.note));
        return;
    }
    if (r.rgMs > 0)
        verdicts.check(r.oursMs <= r.rgMs, line(QStringLiteral("ripgrep"), r.rgMs, 1));
    if ((r.kind == Kind::Term || r.kind == Kind::Prefix) && r.ftsMs > 0)
        verdicts.check(r.oursMs <= r.ftsMs, line(QStringLiteral("FTS5"), r.ftsMs, 1));
    if ((r.kind == Kind::Term || r.kind == Kind::Phrase || r.kind == Kind::OrderedNear) && r.luceneMs > 0)
        verdicts.check(r.oursMs <= 10 * r.luceneMs, line(QStringLiteral("10x Lucene++"), r.luceneMs, 10));
}

// ---- the special cases ------------------------------------------------------------------------------------

// The unordered near of w and v over the whole library, and the same within one book: the last book of the
// index among those it finds, which a walk from the start of the index reaches last. The two run in turn.
void nearWithinOneBook(FTSearchThread *searcher, const Search &search, int runs)
{
    const QString query = oursQuery(Kind::UnorderedNear, search.words);
    const auto everywhere =
        std::make_shared<const FTSearchSettings>(search.language, ContentType(ContentType::A), query);
    runOurs(searcher, everywhere);
    QString error;
    const auto found = kestrova::bench::finishedResults(searcher, error);
    int book = 0;
    int lastDoc = -1;
    if (!found) {
        say(QStringLiteral("    %1 within one book: no results [%2]").arg(query, error));
        return;
    }
    for (const auto &item : found->items->items) {
        const auto section = item->section.lock();
        const auto owner = section ? section->book.lock() : nullptr;
        if (owner && item->docNumber > lastDoc) {
            lastDoc = item->docNumber;
            book = owner->bookId;
        }
    }
    if (book == 0) {
        say(QStringLiteral("    %1 within one book: no book found").arg(query));
        return;
    }
    auto withinBook = std::make_shared<FTSearchSettings>(search.language, ContentType(ContentType::A), query);
    withinBook->searchInBook = book;
    const std::shared_ptr<const FTSearchSettings> inBook = withinBook;
    runOurs(searcher, inBook);
    std::vector<double> wholeTimes, bookTimes, wholeSearch, bookSearch;
    OursRun wholeRun, bookRun;
    for (int i = 0; i < runs; ++i) {
        wholeRun = runOurs(searcher, everywhere);
        bookRun = runOurs(searcher, inBook);
        if (!wholeRun.finished || !bookRun.finished)
            break;
        wholeTimes.push_back(wholeRun.pageMs);
        bookTimes.push_back(bookRun.pageMs);
        wholeSearch.push_back(wholeRun.before + wholeRun.logged.search);
        bookSearch.push_back(bookRun.before + bookRun.logged.search);
    }
    const double whole = median(wholeTimes);
    const double inOne = median(bookTimes);
    say(QStringLiteral("    %1 within book %2 (the last of the index it finds): %3 ms, %4 items; over the whole "
                       "library %5 ms, %6 items; the book takes %7 of the whole library's time (before and index "
                       "search only: %8 ms of %9 ms)%10")
            .arg(query)
            .arg(book)
            .arg(ms(inOne))
            .arg(bookRun.items)
            .arg(ms(whole))
            .arg(wholeRun.items)
            .arg(ratio(inOne, whole))
            .arg(ms(median(bookSearch)), ms(median(wholeSearch)))
            .arg(bookRun.error.isEmpty() && wholeRun.error.isEmpty()
                     ? QString()
                     : QStringLiteral(" [%1]").arg(bookRun.error + wholeRun.error)));
}

struct MemoryCase
{
    OursRun run;
    Memory atFinish; // with the results held
    Memory afterRelease;
    Memory afterTrim;
    qint64 startKb = -1;
    bool peakReset = false;
};

MemoryCase runWithMemory(FTSearchThread *searcher, const std::shared_ptr<const FTSearchSettings> &settings)
{
    MemoryCase out;
    releaseResults(searcher);
    malloc_trim(0);
    out.peakReset = resetPeak();
    out.startKb = memoryNow().residentKb;
    out.run = runOurs(searcher, settings);
    out.atFinish = memoryNow();
    releaseResults(searcher);
    out.afterRelease = memoryNow();
    malloc_trim(0);
    out.afterTrim = memoryNow();
    return out;
}

QString phasesText(const OursRun &run)
{
    return QStringLiteral("before %1, search %2, wait %3, records %4, sort %5, hop %6, page %7 ms")
        .arg(ms(run.before), ms(run.logged.search), ms(run.logged.waitNames), ms(run.logged.process),
             ms(run.logged.sort), ms(run.back), ms(run.page));
}

void memoryLine(const QString &label, const MemoryCase &m)
{
    say(QStringLiteral("    %1: before %2 MB resident; peak %3 MB%4 (+%5); at the first page %6 MB; after the results "
                       "go %7 MB, after malloc_trim %8 MB")
            .arg(label, mb(m.startKb), mb(m.atFinish.peakKb),
                 m.peakReset ? QString() : QStringLiteral(" (process peak: not resettable)"),
                 mb(m.atFinish.peakKb - m.startKb), mb(m.atFinish.residentKb), mb(m.afterRelease.residentKb),
                 mb(m.afterTrim.residentKb)));
}

struct Rejection
{
    double ms = -1;         // reject() to InvalidSearchStatus on this thread
    double searchedMs = -1; // how long the search had run
    double caughtMs = -1;   // reject() to the worker's catch
    double queryMs = -1e9;  // reject() to the query built (negative: built before; -1e9: not built)
    bool reopened = false;  // the search opened the index again first
    int itemsAfter = 0;     // hits the searcher reported collected after reject()
    bool finishedFirst = false;
    QString error;
};

// Starts the search, rejects it `delayMs` after Searching has arrived here, and times the way to
// InvalidSearchStatus.
Rejection reject(FTSearchThread *searcher, const std::shared_ptr<const FTSearchSettings> &settings, int delayMs)
{
    Rejection out;
    releaseResults(searcher);
    QEventLoop loop;
    double start = -1;
    double rejectedAt = -1;
    KC::SearchStatus last = KC::InvalidSearchStatus;
    // The collector's count, read every millisecond after the rejection: a count that still grows shows the
    // index search going on.
    int itemsAtRejection = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        int books = 0, items = 0, freq = 0;
        searcher->getNumberOfResults(books, items, freq);
        out.itemsAfter = std::max(out.itemsAfter, items - itemsAtRejection);
    });
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        if (searcher->status() != KC::Searching)
            return;
        int books = 0, freq = 0;
        searcher->getNumberOfResults(books, itemsAtRejection, freq);
        rejectedAt = nowMs();
        searcher->reject();
        poll.start();
    });
    const auto status = QObject::connect(searcher, &Searcher::statusChanged, &loop, [&](KC::SearchStatus s) {
        last = s;
        if (s == KC::Searching) {
            delay.start(delayMs);
            return;
        }
        loop.quit();
    });
    const auto failed = QObject::connect(searcher, &Searcher::error, &loop, [&](const QString &m) { out.error = m; });
    QTimer::singleShot(g_searchLimitMs, &loop, &QEventLoop::quit);
    takeLogged();
    start = nowMs();
    try {
        searcher->search(settings);
    } catch (const Exception &e) {
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    loop.exec();
    const double end = nowMs();
    const Logged logged = takeLogged();
    // The error follows the status change in the queue.
    QElapsedTimer settle;
    settle.start();
    while (last == KC::InvalidSearchStatus && out.error.isEmpty() && settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QObject::disconnect(status);
    QObject::disconnect(failed);
    if (last == KC::SearchFinished || rejectedAt < 0) {
        out.finishedFirst = true;
        return out;
    }
    out.ms = end - rejectedAt;
    out.searchedMs = rejectedAt - start;
    if (logged.errorAt >= 0)
        out.caughtMs = logged.errorAt - rejectedAt;
    if (logged.queryAt >= 0)
        out.queryMs = logged.queryAt - rejectedAt;
    out.reopened = logged.reopenAt >= start;
    return out;
}

// ---- the run --------------------------------------------------------------------------------------------

int benchmark(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_ftsearch [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);

    const QString rgPath = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rgPath.isEmpty())
        std::fprintf(stderr, "rg not found (bench/anchors.sh installs it): the ripgrep anchor is left out\n");

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));

    // ---- preparation, not timed ----
    QElapsedTimer preparing;
    preparing.start();
    SignedInLibrary library(dataDir);
    std::map<KC::Language, ShortNames> shortNames;
    const int books = kestrova::bench::generateInto(library, options, [&](const SampleLibrary &sample, KestrovaDB &db) {
        kestrova::bench::writeUpdatedLibrary(sample, db);
        shortNames = writeShortNames(db);
    });
    const double generated = preparing.elapsed() / 1000.0;
    IndexWriters writers;
    const double indexed = writers.index(g_languages, g_indexingLimitMs);
    if (indexed < 0) {
        std::fprintf(stderr, "the writers did not finish\n");
        return 1;
    }
    writers.registerForSearches();

    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    Fts5 fts(root.filePath(QStringLiteral("fts5.sqlite")));
    if (!fts.hasFts5()) {
        std::fprintf(stderr, "the system's SQLite has no FTS5\n");
        return 1;
    }
    QElapsedTimer anchoring;
    anchoring.start();
    std::vector<Search> searches;
    for (KC::Language language : g_languages) {
        Search search;
        search.language = language;
        search.code = KC::languageToShortString(language);
        search.rgDir = root.filePath(QStringLiteral("text_%1").arg(search.code));
        search.ftsTable = QStringLiteral("p_%1").arg(search.code);
        const QString luceneDir = root.filePath(QStringLiteral("lucene_%1").arg(search.code));
        const Lucene::IndexReaderPtr ours = Lucene::IndexReader::open(
            Lucene::FSDirectory::open(library.locations()->getIndexDir(language).toStdWString()), true);
        {
            const std::vector<QString> paragraphs = exportParagraphs(*db, language, shortNames[language].longest);
            search.paragraphs = int(paragraphs.size());
            if (search.paragraphs != ours->numDocs())
                std::fprintf(stderr, "%s: %d paragraphs exported, %d documents in the program's index\n",
                             qPrintable(search.code), search.paragraphs, ours->numDocs());
            search.textBytes = writeRgFiles(paragraphs, search.rgDir);
            buildLuceneAnchor(paragraphs, language, luceneDir);
            fts.build(search.ftsTable, paragraphs);
            search.anchorReader = Lucene::IndexReader::open(Lucene::FSDirectory::open(luceneDir.toStdWString()), true);
            search.anchorSearcher = Lucene::newLucene<Lucene::IndexSearcher>(search.anchorReader);
            search.anchorAnalyzer = anchorAnalyzer(language);
            if (!pickW(ours, search) || !pickV(ours, paragraphs, search)) {
                std::fprintf(stderr, "%s: no words to search\n", qPrintable(search.code));
                return 1;
            }
        }
        ours->close();
        searches.push_back(std::move(search));
    }
    const double anchored = anchoring.elapsed() / 1000.0;

    QString rgVersion = QStringLiteral("-");
    if (!rgPath.isEmpty()) {
        QProcess version;
        version.start(rgPath, {QStringLiteral("--version")});
        version.waitForFinished();
        rgVersion = QString::fromUtf8(version.readAllStandardOutput().split('\n').first());
    }

    say(QStringLiteral("bench_ftsearch: sample library \"%1\" (seed %2), %3 books; prepared in %4 s, not timed "
                       "(generated %5 s, indexed by the program's writers %6 s, exported and anchors built %7 s); "
                       "medians of %8 runs after one unmeasured run")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(preparing.elapsed() / 1000.0, 0, 'f', 1)
            .arg(generated, 0, 'f', 1)
            .arg(indexed, 0, 'f', 1)
            .arg(anchored, 0, 'f', 1)
            .arg(runs));
    say(QStringLiteral("anchors: %1 (rg -F -i -c -j %2 over %3 files a language; -i as the search ignores case), Lucene++ 3.0.8 (StandardAnalyzer, "
                       "RussianAnalyzer for ru; top %4), SQLite %5 FTS5 (unicode61 remove_diacritics 2; top %4 by bm25)")
            .arg(rgVersion)
            .arg(g_rgThreads)
            .arg(g_rgFiles)
            .arg(g_pageSize)
            .arg(fts.version()));
    say(QStringLiteral("ours: query text to SearchFinished on the GUI thread and the first %1 items read with book and "
                       "section records and address; %2 logical processors; load average %3")
            .arg(g_pageSize)
            .arg(std::thread::hardware_concurrency())
            .arg(loadAverage()));
    say(QStringLiteral("short names \"%1\" written before indexing: every third book in id order and each language's "
                       "longest book; the generator's own patterns cleared")
            .arg(g_shortNamePattern));

    FTSearchThreadManager manager;
    QObject page;
    FTSearchThread *searcher = manager.getSearchThread(&page);

    Verdicts verdicts;
    std::vector<QString> notes;
    const std::vector<Kind> kinds = {Kind::Term, Kind::Phrase, Kind::OrderedNear, Kind::UnorderedNear, Kind::Prefix,
                                     Kind::Every};
    for (const Search &search : searches) {
        const Words &w = search.words;
        const ShortNames &names = shortNames[search.language];
        say(QString());
        say(QStringLiteral("%1: %2 paragraphs, %3 MB of plain text; w \"%4\" in %5 paragraphs (%6%), v \"%7\" follows "
                           "it %8 times, prefix \"%9\"; short names on %10 of %11 books; load average %12")
                .arg(search.code)
                .arg(search.paragraphs)
                .arg(double(search.textBytes) / 1e6, 0, 'f', 1)
                .arg(w.w)
                .arg(w.wDocs)
                .arg(100.0 * w.wDocs / std::max(1, search.paragraphs), 0, 'f', 1)
                .arg(w.v)
                .arg(w.follows)
                .arg(w.prefix)
                .arg(names.withPattern)
                .arg(names.books)
                .arg(loadAverage()));
        std::vector<CaseResult> results;
        for (Kind kind : kinds)
            results.push_back(runCase(searcher, search, fts, kind, runs, !rgPath.isEmpty()));
        caseHeader();
        for (const CaseResult &r : results)
            caseRow(r);
        say(QStringLiteral("  phases of ours, ms (medians; before = queued call, parse and span collection; search = "
                           "searchDuration; wait = waitResultsDuration: the name matching and freeing the previous "
                           "search's results; records = processDocsDuration; hop = to the GUI thread; page = the "
                           "first %1 items read)")
                .arg(g_pageSize));
        phaseHeader();
        for (const CaseResult &r : results)
            phaseRow(r);
        for (const CaseResult &r : results)
            judge(search.code, r, verdicts);
        nearWithinOneBook(searcher, search, runs);

        say(QStringLiteral("  memory"));
        const auto every = std::make_shared<const FTSearchSettings>(search.language, ContentType(ContentType::A),
                                                                    oursQuery(Kind::Every, w));
        const MemoryCase all = runWithMemory(searcher, every);
        memoryLine(QStringLiteral("every paragraph (\"*:*\", %1 items)").arg(all.run.items), all);
        say(QStringLiteral("      that run, its heap given back first: %1 ms (%2)%3")
                .arg(ms(all.run.pageMs), phasesText(all.run),
                     all.run.error.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(all.run.error)));

        std::vector<double> rejectNow, rejectLater, searchedLater;
        std::map<int, QStringList> rejectDetails;
        QString rejectNote;
        int finishedFirst = 0;
        for (int i = 0; i < runs; ++i) {
            for (int delay : {0, 20}) {
                const Rejection r = reject(searcher, every, delay);
                if (r.finishedFirst) {
                    ++finishedFirst;
                    continue;
                }
                (delay == 0 ? rejectNow : rejectLater).push_back(r.ms);
                rejectDetails[delay].append(QStringLiteral("%1 (caught %2, query built %3%4%5)")
                                                .arg(ms(r.ms), r.caughtMs < 0 ? QStringLiteral("-") : ms(r.caughtMs),
                                                     r.queryMs < -1e8 ? QStringLiteral("-")
                                                                      : QString::number(r.queryMs, 'f', 1),
                                                     r.reopened ? QStringLiteral(", index reopened") : QString(),
                                                     r.itemsAfter > 0 ? QStringLiteral(", %1 hits counted after it")
                                                                            .arg(r.itemsAfter)
                                                                      : QString()));
                if (delay != 0)
                    searchedLater.push_back(r.searchedMs);
                rejectNote = r.error;
            }
        }
        say(QStringLiteral("    rejection of \"*:*\" to InvalidSearchStatus on the GUI thread: %1 ms when rejected as "
                           "Searching arrives, %2 ms when rejected 20 ms later (after %3 ms of search); %4 of %5 "
                           "searches ended before their rejection; error shown: \"%6\"")
                .arg(ms(median(rejectNow)), ms(median(rejectLater)), ms(median(searchedLater)))
                .arg(finishedFirst)
                .arg(2 * runs)
                .arg(rejectNote));
        for (const auto &[delay, details] : rejectDetails)
            say(QStringLiteral("      each, rejected %1 ms after Searching arrived: %2 ms from reject()")
                    .arg(delay)
                    .arg(details.join(QStringLiteral("; "))));

        // A rejected search closes an index nobody else uses; the next search opens it again.
        const auto term = std::make_shared<const FTSearchSettings>(search.language, ContentType(ContentType::A),
                                                                   oursQuery(Kind::Term, w));
        if (rejectNow.size() + rejectLater.size() > 0) {
            const Rejection last = reject(searcher, every, 0);
            const OursRun next = runOurs(searcher, term);
            const OursRun again = runOurs(searcher, term);
            say(QStringLiteral("    the term search right after a rejection: %1 ms (before the index search %2 ms, "
                               "search %3 ms); the one after it %4 ms%5")
                    .arg(ms(next.pageMs), ms(next.before), ms(next.logged.search), ms(again.pageMs),
                         last.finishedFirst ? QStringLiteral(" (that search ended before its rejection)") : QString()));
        }

        const QString shortQuery = names.longest.slug + QLatin1Char(' ') + names.longest.slug;
        const auto shortSettings = std::make_shared<const FTSearchSettings>(search.language, ContentType(ContentType::A),
                                                                            shortQuery);
        runOurs(searcher, shortSettings);
        std::vector<double> shortTimes;
        OursRun shortRun;
        for (int i = 0; i < runs; ++i) {
            shortRun = runOurs(searcher, shortSettings);
            if (!shortRun.finished)
                break;
            shortTimes.push_back(shortRun.pageMs);
            if (shortRun.pageMs > g_slowMs)
                break;
        }
        const MemoryCase shortMemory = runWithMemory(searcher, shortSettings);
        say(QStringLiteral("    short name \"%1\" (book %2, %3 sections with paragraphs): %4 ms median, %5 short-name matches, "
                           "%6 books, %7 items; %8%9")
                .arg(shortQuery)
                .arg(names.longest.bookId)
                .arg(names.longest.sectionsWithParagraphs)
                .arg(ms(median(shortTimes)))
                .arg(shortRun.shortNameMatches)
                .arg(shortRun.books)
                .arg(shortRun.items)
                .arg(phasesText(shortRun))
                .arg(shortRun.error.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(shortRun.error)));
        memoryLine(QStringLiteral("short name (%1 ms, its heap given back first)").arg(ms(shortMemory.run.pageMs)),
                   shortMemory);
        if (shortRun.finished && shortRun.shortNameMatches != names.longest.sectionsWithParagraphs)
            notes.push_back(QStringLiteral("%1: the short-name query found %2 sections, the book has %3")
                                .arg(search.code)
                                .arg(shortRun.shortNameMatches)
                                .arg(names.longest.sectionsWithParagraphs));
    }
    manager.pushSearchThread(searcher);

    verdicts.report();
    for (const QString &note : notes)
        say(QStringLiteral("note: %1").arg(note));
    kestrova::bench::sayWarnings();

    writers.release();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return kestrova::bench::runSearchBenchmark(argc, argv, benchmark);
}
