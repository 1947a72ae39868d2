/*
 * Checks the two glossary readers, for the category tree and for a single word, by turning what
 * they read into lines of text and comparing those with expected lines. The text of a record ends
 * with the ids the GlossariesIdMngr would hand out next, so a key that was wrongly allocated or
 * wrongly skipped shows up as a difference. Tests that read a whole file use the two sample texts,
 * which share keys; the table-driven ones wrap small fragments in a data element. No manager
 * outlives the test or row that made it, so expected ids can be worked out from 1.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "update/GlossaryTreeParser.h"
#include "update/GlossaryWordParser.h"

#include <QRegularExpression>

#include <cstddef>
#include <memory>
#include <utility>

namespace {

using IdMngr = std::shared_ptr<GlossariesIdMngr>;

// Quotes make empty values and outer spaces visible in the expected lines, as in "" or " a ".
QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The ids the manager would give the next new key of each kind, asked of a copy so that asking changes
// nothing; tells which keys a file had the manager allocate, and which it did not.
QString nextIds(const GlossariesIdMngr &manager)
{
    // The non-const getters called below allocate an id for a key they have not met, so they must
    // run on the copy; on the original, the check itself would use up ids.
    GlossariesIdMngr copy = manager;
    const QString unseen = QStringLiteral("\u0001"); // no XML text can hold it
    // One unseen key serves all three kinds because their ids are counted separately: after the
    // sample tree the line reads c4 g4 w1.
    return QStringLiteral("next ids c%1 g%2 w%3")
        .arg(copy.getCategoryId(unseen))
        .arg(copy.getGlossaryId(unseen))
        .arg(copy.getWordId(unseen));
}

// One line per category and glossary, indented by depth, sub-categories before glossaries:
// "<order> c<id> <name> <normalised name>" and "<order> g<id> <name> <short name> <normalised short name>".
// A parent link that does not lead to the item's place in the tree shows as a line of its own.
void describe(QStringList &lines, const std::shared_ptr<GlossaryCategory> &category,
              const std::shared_ptr<GlossaryCategory> &parent, const QString &indent)
{
    lines << indent + QStringLiteral("%1 c%2 %3 %4")
                          .arg(QString::number(category->order), QString::number(category->id),
                               quoted(category->name), quoted(category->nameLC));
    // lock() gives null for a link that is unset or expired, so a top-level category, described
    // with a null parent, passes in either case, while a nested one must point at the very object
    // that holds it.
    if (category->parent.lock() != parent)
        lines << indent + QStringLiteral("wrong parent");
    const QString inner = indent + QStringLiteral("  ");
    // Sub-categories are printed first whatever their place in the file, so the printed order
    // numbers need not rise from line to line; they come from the record, not from this walk.
    for (const auto &child : category->categories)
        describe(lines, child, category, inner);
    for (const auto &glossary : category->glossaries) {
        lines << inner + QStringLiteral("%1 g%2 %3 %4 %5")
                             .arg(QString::number(glossary->order), QString::number(glossary->id),
                                  quoted(glossary->name), quoted(glossary->shortName),
                                  quoted(glossary->shortNameLC));
        // A glossary key listed under two categories is described once under each, and each of
        // those entries must link to its own category.
        if (glossary->parent.lock() != category)
            lines << inner + QStringLiteral("wrong parent");
    }
}

QStringList describe(const GlossaryTree &tree)
{
    QStringList lines;
    // The null parent states that nothing stands above a top-level category.
    for (const auto &category : tree.categories)
        describe(lines, category, nullptr, QString());
    // The count is printed by itself because it can differ from the number of glossary lines above
    // it: a key used twice counts once, and a glossary without a key does not count.
    lines << QStringLiteral("glossaries %1").arg(tree.glossariesCount);
    return lines;
}

// "id <id>", "forms" with the forms quoted, then "c<category id>:" with " g<glossary id>" per glossary.
QStringList describe(const GlossaryWord &word)
{
    QStringList lines{QStringLiteral("id %1").arg(word.id)};
    QString forms = QStringLiteral("forms");
    for (const QString &form : word.words)
        forms += u' ' + quoted(form);
    lines << forms;
    // Categories and their glossary ids are printed as stored, unsorted and with repeats, so the
    // comparison also covers order and duplicates.
    for (const GlossaryWord::WordCategory &category : word.categories) {
        QString line = QStringLiteral("c%1:").arg(category.categoryId);
        for (int glossaryId : category.glossaryIds)
            line += QStringLiteral(" g%1").arg(glossaryId);
        lines << line;
    }
    return lines;
}

// The record a file of that kind ("tree" or "word") reads into, followed by what it left in the manager.
QStringList read(const QString &kind, const QString &xml, const IdMngr &manager)
{
    // The lines are built as separate strings because the parser and the record it returns are
    // temporaries that end with the statement that describes them.
    QStringList lines;
    if (kind == u"tree")
        lines = describe(*GlossaryTreeParser(manager, xml.toUtf8()).parse());
    else
        lines = describe(*GlossaryWordParser(manager, xml.toUtf8()).parse());
    // Reached only when parsing succeeded. If the parser throws, the caller gets no lines and has
    // to ask the manager itself, as malformedFiles() does.
    lines << nextIds(*manager);
    return lines;
}

QStringList readChildren(const QString &kind, const QString &children)
{
    // The manager is new on each call, so the ids in a row's expected record depend on that row
    // alone.
    return read(kind, QStringLiteral("<data>%1</data>").arg(children), std::make_shared<GlossariesIdMngr>());
}

// The reason in "XML parse error: <reason>\nLine <l>, column <c>"; empty when the text is not of
// that shape.
QString reasonOf(const Exception &e)
{
    // The dot also matches line breaks, so a reason of several lines is captured whole; the
    // anchored tail still has to be the line and column.
    static const QRegularExpression shape(QStringLiteral("^XML parse error: (.*)\\nLine \\d+, column \\d+$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Without a match captured(1) is empty, which equals none of the expected reasons, so a
    // message of another shape fails the comparison.
    return shape.match(QString::fromUtf8(e.what())).captured(1);
}

// The glossaries stand out of short-name order, one has no short_name, and cat-b1 gives its
// glossaries before its name and id, so nothing may depend on the order of the child elements. The
// key gl-a comes back under another category with other names. Text appears plain, escaped and as
// CDATA.
const QString treeFile = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<data>
  <categories>
    <category>
      <id>cat-a</id>
      <name>Āśrama — Terms</name>
      <glossaries>
        <glossary><id>gl-b</id><name>Beta glossary</name><short_name>b</short_name></glossary>
        <glossary><id>gl-a</id><name>Alpha glossary</name><short_name>a</short_name></glossary>
        <glossary><id>gl-ab</id><name><![CDATA[ab]]></name></glossary>
      </glossaries>
    </category>
    <category>
      <id>cat-b</id>
      <name>B</name>
      <categories>
        <category>
          <glossaries>
            <glossary><short_name>Alpha &amp; more</short_name><name>Alpha again</name><id>gl-a</id></glossary>
          </glossaries>
          <name>B1</name>
          <id>cat-b1</id>
        </category>
      </categories>
    </category>
  </categories>
</data>
)");

// Keys are those of treeFile but met in another order: cat-b1 before cat-a, and gl-a before gl-b.
// A reader that numbered them for itself would therefore disagree with the tree.
const QString wordFile = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<data>
  <id>dharma</id>
  <words>
    <word>Dharma</word>
    <word><![CDATA[dharma-śāstra]]></word>
    <word>dharma &amp; duty</word>
  </words>
  <where>
    <category>
      <category_id>cat-b1</category_id>
      <glossaries><glossary>gl-a</glossary></glossaries>
    </category>
    <category>
      <glossaries><glossary>gl-b</glossary><glossary>gl-a</glossary></glossaries>
      <category_id>cat-a</category_id>
    </category>
  </where>
</data>
)");

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. The class has no fields, so the tests pass nothing to one
// another and can run singly or in any order.
class TestGlossaryParsers : public QObject
{
    Q_OBJECT

private slots:
    void treeFileNumbersCategoriesThenSortedGlossaries();
    void wordFileIdsStayWithTheManager();
    void idsAgreeAcrossReaders_data();
    void idsAgreeAcrossReaders();
    void values_data();
    void values();
    void unknownElementsLoseNothing_data();
    void unknownElementsLoseNothing();
    void rootIsNotData_data();
    void rootIsNotData();
    void malformedFiles_data();
    void malformedFiles();
};

// Categories are numbered when they start, glossaries in short-name order when their list ends, in one
// sequence per file; a glossary key under two categories is one glossary id, counted once.
void TestGlossaryParsers::treeFileNumbersCategoriesThenSortedGlossaries()
{
    // Makes a warning that mentions XMLParser fail the test, which shows that the reader knows all
    // the elements of the sample. It has to be set before the file is read.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    const auto manager = std::make_shared<GlossariesIdMngr>();
    // Ids follow the file and order numbers follow the sorting: gl-b, gl-a and gl-ab are met in
    // that order and get 1, 2 and 3, yet short names a, ab, b put them at 1, 2 and 3 as g2, g3,
    // g1. Four glossary elements hold three keys, hence the count of 3.
    QCOMPARE(read(QStringLiteral("tree"), treeFile, manager),
             (QStringList{
                 R"(0 c1 "Āśrama — Terms" "asrama terms")",
                 R"(  1 g2 "Alpha glossary" "a" "a")",
                 R"(  2 g3 "ab" "ab" "ab")",
                 R"(  3 g1 "Beta glossary" "b" "b")",
                 R"(4 c2 "B" "b")",
                 R"(  5 c3 "B1" "b1")",
                 R"(    6 g2 "Alpha again" "Alpha & more" "alpha more")",
                 "glossaries 3",
                 "next ids c4 g4 w1",
             }));
}

// A new manager starts every kind at 1; the same manager gives a file read again the same ids and
// allocates nothing more.
void TestGlossaryParsers::wordFileIdsStayWithTheManager()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    const auto manager = std::make_shared<GlossariesIdMngr>();
    // Traced through wordFile: cat-b1 is met first and becomes c1 with gl-a as g1; then gl-b
    // becomes g2 and cat-a becomes c2. Its glossaries keep the file's order, g2 before g1.
    const QStringList expected{
        "id 1", R"(forms "Dharma" "dharma-śāstra" "dharma & duty")", "c1: g1", "c2: g2 g1", "next ids c3 g3 w2",
    };
    QCOMPARE(read(QStringLiteral("word"), wordFile, manager), expected);
    // The last expected line holds the next ids, so this second reading also fails if a known key
    // were allocated again.
    QCOMPARE(read(QStringLiteral("word"), wordFile, manager), expected);
}

void TestGlossaryParsers::idsAgreeAcrossReaders_data()
{
    QTest::addColumn<bool>("treeFirst");

    QTest::newRow("tree first") << true;
    QTest::newRow("word first") << false;
}

// The archive's entries come in any order: whichever reader meets a key first, both give it one id.
void TestGlossaryParsers::idsAgreeAcrossReaders()
{
    QFETCH(bool, treeFirst);

    // Both readers must be given this one manager; it is all that ties the ids of the tree to
    // those of the word.
    const auto manager = std::make_shared<GlossariesIdMngr>();
    std::shared_ptr<GlossaryTree> tree;
    std::shared_ptr<GlossaryWord> word;
    if (treeFirst) {
        tree = GlossaryTreeParser(manager, treeFile.toUtf8()).parse();
        word = GlossaryWordParser(manager, wordFile.toUtf8()).parse();
    } else {
        word = GlossaryWordParser(manager, wordFile.toUtf8()).parse();
        tree = GlossaryTreeParser(manager, treeFile.toUtf8()).parse();
    }

    // The const reference picks the const getters, so the lookups below do not go through the
    // allocating ones. The final check of the next ids would show an id added on the way.
    const GlossariesIdMngr &ids = std::as_const(*manager);
    const std::shared_ptr<GlossaryCategory> a = tree->categories.at(0);
    const std::shared_ptr<GlossaryCategory> b1 = tree->categories.at(1)->categories.at(0);
    QCOMPARE(a->id, ids.getCategoryId(QStringLiteral("cat-a")));
    QCOMPARE(b1->id, ids.getCategoryId(QStringLiteral("cat-b1")));
    QCOMPARE(a->glossaries.at(0)->id, ids.getGlossaryId(QStringLiteral("gl-a")));
    // Index 2, not 0: the list is sorted by short name as a, ab, b, although gl-b stands first in
    // the file.
    QCOMPARE(a->glossaries.at(2)->id, ids.getGlossaryId(QStringLiteral("gl-b")));
    QCOMPARE(b1->glossaries.at(0)->id, ids.getGlossaryId(QStringLiteral("gl-a")));

    QCOMPARE(word->id, ids.getWordId(QStringLiteral("dharma")));
    // A mismatch here leaves the test function, so the unchecked indexing below never runs on a
    // shorter list.
    QCOMPARE(word->categories.size(), std::size_t(2));
    QCOMPARE(word->categories[0].categoryId, b1->id);
    QCOMPARE(word->categories[0].glossaryIds, (std::vector<int>{b1->glossaries.at(0)->id}));
    QCOMPARE(word->categories[1].categoryId, a->id);
    // The word keeps gl-b before gl-a as its file lists them. The outer parentheses stop the comma
    // inside the braces from splitting the macro's arguments.
    QCOMPARE(word->categories[1].glossaryIds, (std::vector<int>{a->glossaries.at(2)->id, a->glossaries.at(0)->id}));
    // The two files together hold three category keys, three glossary keys and one word key, so
    // the result is the same in both rows even though the single ids differ.
    QCOMPARE(nextIds(*manager), QStringLiteral("next ids c4 g4 w2"));
}

// A row expects either a record or an error: values() compares the record when the error is empty
// and otherwise ignores it, which is why the failing rows leave it empty.
void TestGlossaryParsers::values_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<QString>("error");

    const QString noError;
    const QString textError = QStringLiteral("Expected character data.");

    QTest::newRow("tree empty") << "tree" << "" << QStringList{"glossaries 0", "next ids c1 g1 w1"} << noError;
    QTest::newRow("tree category without id")
        << "tree" << "<categories><category><name>N</name></category></categories>"
        << QStringList{R"(0 c0 "N" "n")", "glossaries 0", "next ids c1 g1 w1"} << noError;
    // Both spellings of an empty element give the same empty key, so the two categories share id
    // 1.
    QTest::newRow("tree category with an empty key")
        << "tree" << "<categories><category><id/></category><category><id></id></category></categories>"
        << QStringList{R"(0 c1 "" "")", R"(1 c1 "" "")", "glossaries 0", "next ids c2 g1 w1"} << noError;
    // Keys are compared as written, with neither case folded nor spaces trimmed, so k, K and a k
    // after a space take ids 1, 2 and 3.
    QTest::newRow("tree keys differ by letter case and spaces")
        << "tree" << "<categories><category><id>k</id></category><category><id>K</id></category>"
                     "<category><id> k</id></category></categories>"
        << QStringList{R"(0 c1 "" "")", R"(1 c2 "" "")", R"(2 c3 "" "")", "glossaries 0", "next ids c4 g1 w1"}
        << noError;
    // The last name wins, and the normalised name has to follow it.
    QTest::newRow("tree name repeated")
        << "tree" << "<categories><category><name>x</name><id>c</id><name>Y</name></category></categories>"
        << QStringList{R"(0 c1 "Y" "y")", "glossaries 0", "next ids c2 g1 w1"} << noError;
    // The glossary still takes an order number, but id 0 is left out of the count. Its short name
    // falls back to the full name.
    QTest::newRow("tree glossary without id")
        << "tree" << "<categories><category><id>c</id><glossaries><glossary><name>G</name></glossary>"
                     "</glossaries></category></categories>"
        << QStringList{R"(0 c1 "" "")", R"(  1 g0 "G" "G" "g")", "glossaries 0", "next ids c2 g1 w1"} << noError;
    // An empty short_name is treated like a missing one. The name comes after it here, so the
    // fallback cannot be settled at the moment short_name is read.
    QTest::newRow("tree glossary with an empty short_name")
        << "tree" << "<categories><category><glossaries><glossary><id>g</id><short_name/><name>Full Name</name>"
                     "</glossary></glossaries></category></categories>"
        << QStringList{R"(0 c0 "" "")", R"(  1 g1 "Full Name" "Full Name" "full name")", "glossaries 1",
                       "next ids c1 g2 w1"}
        << noError;
    // The fallback works one way: a short name does not fill in a missing name.
    QTest::newRow("tree glossary with a short_name only")
        << "tree" << "<categories><category><glossaries><glossary><short_name>S</short_name></glossary>"
                     "</glossaries></category></categories>"
        << QStringList{R"(0 c0 "" "")", R"(  1 g0 "" "S" "s")", "glossaries 0", "next ids c1 g1 w1"} << noError;
    // Each id element allocates as it is read, so x uses up 1 and the glossary ends with y's 2.
    // The count is still 1, since it follows the glossary's final id.
    QTest::newRow("tree glossary id repeated")
        << "tree" << "<categories><category><glossaries><glossary><id>x</id><id>y</id></glossary>"
                     "</glossaries></category></categories>"
        << QStringList{R"(0 c0 "" "")", R"(  1 g2 "" "" "")", "glossaries 1", "next ids c1 g3 w1"} << noError;
    // Sorting covers one list at a time: c and b are sorted and numbered 2 and 1 when the first
    // list ends, and a from the second list then gets 3 rather than moving to the front.
    QTest::newRow("tree glossary lists sorted one by one")
        << "tree" << "<categories><category><glossaries><glossary><short_name>c</short_name></glossary>"
                     "<glossary><short_name>b</short_name></glossary></glossaries><glossaries>"
                     "<glossary><short_name>a</short_name></glossary></glossaries></category></categories>"
        << QStringList{R"(0 c0 "" "")", R"(  1 g0 "" "b" "b")", R"(  2 g0 "" "c" "c")", R"(  3 g0 "" "a" "a")",
                       "glossaries 0", "next ids c1 g1 w1"}
        << noError;
    // A second categories element adds to the tree and the numbering runs on, unlike the words and
    // where elements of a word file, where the later one replaces the earlier.
    QTest::newRow("tree categories listed twice")
        << "tree" << "<categories><category><id>a</id></category></categories>"
                     "<categories><category><id>b</id></category></categories>"
        << QStringList{R"(0 c1 "" "")", R"(1 c2 "" "")", "glossaries 0", "next ids c3 g1 w1"} << noError;
    QTest::newRow("tree category name with a child element")
        << "tree" << "<categories><category><name>a<b/></name></category></categories>" << QStringList() << textError;
    QTest::newRow("tree glossary key with a child element")
        << "tree" << "<categories><category><glossaries><glossary><id>g<i/></id></glossary></glossaries>"
                     "</category></categories>"
        << QStringList() << textError;

    QTest::newRow("word empty") << "word" << "" << QStringList{"id 0", "forms", "next ids c1 g1 w1"} << noError;
    QTest::newRow("word without id") << "word" << "<words><word>w</word></words>"
                                     << QStringList{"id 0", R"(forms "w")", "next ids c1 g1 w1"} << noError;
    QTest::newRow("word with an empty key") << "word" << "<id/>" << QStringList{"id 1", "forms", "next ids c1 g1 w2"}
                                            << noError;
    // The later id wins, but the key a has already taken 1, so the word is 2 and the next is 3.
    QTest::newRow("word id repeated") << "word" << "<id>a</id><id>b</id>"
                                      << QStringList{"id 2", "forms", "next ids c1 g1 w3"} << noError;
    QTest::newRow("word forms listed twice")
        << "word" << "<words><word>a</word><word>b</word></words><words><word>c</word></words>"
        << QStringList{"id 0", R"(forms "c")", "next ids c1 g1 w1"} << noError;
    // Even an empty list replaces the forms before it; a reader that only replaced them on meeting
    // a form would keep a.
    QTest::newRow("word forms emptied by a later empty list")
        << "word" << "<words><word>a</word></words><words/>" << QStringList{"id 0", "forms", "next ids c1 g1 w1"}
        << noError;
    QTest::newRow("word empty form") << "word" << "<words><word/><word> a </word></words>"
                                     << QStringList{"id 0", R"(forms "" " a ")", "next ids c1 g1 w1"} << noError;
    // The first list is dropped from the record while its key keeps id 1 in the manager, so b is
    // c2.
    QTest::newRow("word where listed twice")
        << "word" << "<where><category><category_id>a</category_id></category></where>"
                     "<where><category><category_id>b</category_id></category></where>"
        << QStringList{"id 0", "forms", "c2:", "next ids c3 g1 w1"} << noError;
    QTest::newRow("word category without category_id")
        << "word" << "<where><category><glossaries><glossary>g</glossary></glossaries></category></where>"
        << QStringList{"id 0", "forms", "c0: g1", "next ids c1 g2 w1"} << noError;
    // Within one category a second glossaries element appends, and repeats stay: a, b, a gives g1
    // g2 g1.
    QTest::newRow("word glossaries listed twice in a category")
        << "word" << "<where><category><glossaries><glossary>a</glossary></glossaries><category_id>c</category_id>"
                     "<glossaries><glossary>b</glossary><glossary>a</glossary></glossaries></category></where>"
        << QStringList{"id 0", "forms", "c1: g1 g2 g1", "next ids c2 g3 w1"} << noError;
    QTest::newRow("word glossary with an empty key")
        << "word" << "<where><category><glossaries><glossary/></glossaries></category></where>"
        << QStringList{"id 0", "forms", "c0: g1", "next ids c1 g2 w1"} << noError;
    QTest::newRow("word form with a child element") << "word" << "<words><word>a<b>c</b></word></words>"
                                                    << QStringList() << textError;
    QTest::newRow("word category key with a child element")
        << "word" << "<where><category><category_id><k/></category_id></category></where>" << QStringList()
        << textError;
}

// No value of either file is required: a missing key leaves an id 0 and allocates nothing, an empty key
// is a key like any other, and only a child element inside a text fails the file.
void TestGlossaryParsers::values()
{
    QFETCH(QString, kind);
    QFETCH(QString, children);
    QFETCH(QStringList, record);
    QFETCH(QString, error);

    // Set for the failing rows too: a child element inside a text must raise the exception and not
    // be reported as an unknown element.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    if (error.isEmpty()) {
        QCOMPARE(readChildren(kind, children), record);
        return;
    }
    try {
        readChildren(kind, children);
        // Guards against a reader that accepts the text; without it such a row would pass with
        // nothing compared.
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
}

void TestGlossaryParsers::unknownElementsLoseNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<int>("warnings");

    // The unknown element is reported once, for itself and not for the elements inside it. Had x
    // been read, a would be c2.
    QTest::newRow("tree, before the categories, holding categories")
        << "tree" << "<version><categories><category><id>x</id></category></categories></version>"
                     "<categories><category><id>a</id><name>A</name></category></categories>"
        << QStringList{R"(0 c1 "A" "a")", "glossaries 0", "next ids c2 g1 w1"} << 1;
    QTest::newRow("tree, among the categories")
        << "tree" << "<categories><group><category><id>x</id></category></group><category><id>a</id></category>"
                     "</categories>"
        << QStringList{R"(0 c1 "" "")", "glossaries 0", "next ids c2 g1 w1"} << 1;
    // The category inside the unknown element takes no number.
    QTest::newRow("tree, in a category, holding a category")
        << "tree" << "<categories><category><id>a</id><extra><category><id>z</id></category></extra><name>A</name>"
                     "<glossaries><glossary><id>g</id></glossary></glossaries></category></categories>"
        << QStringList{R"(0 c1 "A" "a")", R"(  1 g1 "" "" "")", "glossaries 1", "next ids c2 g2 w1"} << 1;
    // The id h inside description must not be taken, so g keeps 1 and the real h gets 2. That
    // glossary has an empty short name, which sorts before G, so g2 is printed first.
    QTest::newRow("tree, in glossaries and in a glossary")
        << "tree" << "<categories><category><glossaries><note>t</note><glossary><id>g</id>"
                     "<description><name>X</name><id>h</id></description><name>G</name></glossary>"
                     "<glossary><id>h</id></glossary></glossaries></category></categories>"
        << QStringList{R"(0 c0 "" "")", R"(  1 g2 "" "" "")", R"(  2 g1 "G" "G" "g")", "glossaries 2",
                       "next ids c1 g3 w1"}
        << 2;
    // The tree reader does not know introduction and warns; the word reader knows it and passes
    // over it silently, hence the 0 in the rows below.
    QTest::newRow("tree, introduction")
        << "tree" << "<introduction>t</introduction><categories><category><id>a</id></category></categories>"
        << QStringList{R"(0 c1 "" "")", "glossaries 0", "next ids c2 g1 w1"} << 1;

    QTest::newRow("word, introduction of text only, before the rest")
        << "word" << "<introduction>About the word</introduction><id>w</id><words><word>a</word></words>"
                     "<where><category><category_id>c</category_id></category></where>"
        << QStringList{"id 1", R"(forms "a")", "c1:", "next ids c2 g1 w2"} << 0;
    // Names that mean something elsewhere in a word file mean nothing inside the introduction: v
    // gets no id, so w is 1 and the next is 2.
    QTest::newRow("word, introduction holding known names")
        << "word" << "<id>w</id><introduction><p>t</p><id>v</id><words><word>x</word></words></introduction>"
                     "<words><word>a</word></words>"
        << QStringList{"id 1", R"(forms "a")", "next ids c1 g1 w2"} << 0;
    QTest::newRow("word, introduction last")
        << "word" << "<id>w</id><words><word>a</word></words><introduction><![CDATA[<b>t</b>]]></introduction>"
        << QStringList{"id 1", R"(forms "a")", "next ids c1 g1 w2"} << 0;
    QTest::newRow("word, before the forms")
        << "word" << "<source><id>s</id></source><id>w</id><words><word>a</word></words>"
        << QStringList{"id 1", R"(forms "a")", "next ids c1 g1 w2"} << 1;
    QTest::newRow("word, among the forms")
        << "word" << "<words><word>a</word><variant><word>x</word></variant><word>b</word></words>"
        << QStringList{"id 0", R"(forms "a" "b")", "next ids c1 g1 w1"} << 1;
    // One warning each for x, y and z. The keys z and h inside them get no id, so c and d are 1
    // and 2, and g and i are 1 and 2.
    QTest::newRow("word, at every level of the occurrences")
        << "word" << "<where><x/><category><y><category_id>z</category_id></y><category_id>c</category_id>"
                     "<glossaries><glossary>g</glossary><z><glossary>h</glossary></z><glossary>i</glossary>"
                     "</glossaries></category><category><category_id>d</category_id></category></where>"
        << QStringList{"id 0", "forms", "c1: g1 g2", "c2:", "next ids c3 g3 w1"} << 3;
}

// An element a reader does not know goes with everything inside it: nothing in it is read or given an
// id, and everything after it is read where it stands.
void TestGlossaryParsers::unknownElementsLoseNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, children);
    QFETCH(QStringList, record);
    QFETCH(int, warnings);

    // Each call expects exactly one such message and fails the test if it does not come, while
    // failOnWarning below catches one too many; together they fix the number of warnings.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Unknown element");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    QCOMPARE(readChildren(kind, children), record);
}

// A root with another name, even one differing only by letter case, is not an error: the reader
// warns, gives back an empty record and allocates nothing.
void TestGlossaryParsers::rootIsNotData_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("record");

    QTest::newRow("tree") << "tree" << "<glossary_tree><categories><category><id>a</id></category></categories>"
                                       "</glossary_tree>"
                          << QStringList{"glossaries 0", "next ids c1 g1 w1"};
    QTest::newRow("word") << "word" << "<Data><id>w</id><words><word>a</word></words></Data>"
                          << QStringList{"id 0", "forms", "next ids c1 g1 w1"};
}

void TestGlossaryParsers::rootIsNotData()
{
    QFETCH(QString, kind);
    QFETCH(QString, xml);
    QFETCH(QStringList, record);

    QTest::ignoreMessage(QtWarningMsg, "XMLParser: Invalid format");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    // Calls read() directly because readChildren() would wrap the text in the very root these rows
    // leave out.
    QCOMPARE(read(kind, xml, std::make_shared<GlossariesIdMngr>()), record);
}

void TestGlossaryParsers::malformedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("idsLeft");

    QTest::newRow("tree empty") << "tree" << "" << "Premature end of document." << "next ids c1 g1 w1";
    // The id element was closed before the text ends, so its key has already taken 1.
    QTest::newRow("tree cut off") << "tree" << "<data><categories><category><id>a</id>"
                                  << "Premature end of document." << "next ids c2 g1 w1";
    QTest::newRow("tree mismatched") << "tree" << "<data><categories><category><id>a</id></categories></data>"
                                     << "Opening and ending tag mismatch." << "next ids c2 g1 w1";
    // The closing tag of category arrives while id is still open, so the key is not complete and
    // the next id stays 1.
    QTest::newRow("tree key cut off by a mismatch")
        << "tree" << "<data><categories><category><id>a</category></categories></data>"
        << "Opening and ending tag mismatch." << "next ids c1 g1 w1";
    QTest::newRow("tree entity declarations")
        << "tree" << "<!DOCTYPE data [<!ENTITY k \"a\">]><data><categories><category><id>&k;</id></category>"
                     "</categories></data>"
        << "DTD entity declarations are not accepted" << "next ids c1 g1 w1";
    // The outer list and the 257 inside it make 258 categories lists within one another. None of
    // the categories has an id, so c1 is still free when the reader gives up.
    QTest::newRow("tree categories nested too deep")
        << "tree"
        << QStringLiteral("<data><categories>") + QStringLiteral("<category><categories>").repeated(257)
               + QStringLiteral("</categories></category>").repeated(257) + QStringLiteral("</categories></data>")
        << "Glossary categories nested too deep" << "next ids c1 g1 w1";
    QTest::newRow("word empty") << "word" << "" << "Premature end of document." << "next ids c1 g1 w1";
    QTest::newRow("word cut off") << "word" << "<data><id>w</id><words><word>a</word>"
                                  << "Premature end of document." << "next ids c1 g1 w2";
    // The content of an introduction is skipped but must still be well formed, and the id after
    // the break is never reached.
    QTest::newRow("word mismatched in the introduction")
        << "word" << "<data><introduction><b></introduction><id>w</id></data>"
        << "Opening and ending tag mismatch." << "next ids c1 g1 w1";
    QTest::newRow("word key cut off by a mismatch")
        << "word" << "<data><where><category><glossaries><glossary>g</glossaries></category></where></data>"
        << "Opening and ending tag mismatch." << "next ids c1 g1 w1";
    QTest::newRow("word entity declarations")
        << "word" << "<!DOCTYPE data [<!ENTITY w \"word\">]><data><id>&w;</id></data>"
        << "DTD entity declarations are not accepted" << "next ids c1 g1 w1";
}

// A broken file yields no record, only the base's exception; keys read before the break keep the ids they
// were given, but a key the break cut short is given none.
void TestGlossaryParsers::malformedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, xml);
    QFETCH(QString, error);
    QFETCH(QString, idsLeft);

    // Kept outside the try block because read() throws before it can add the next ids; the manager
    // has to survive for the check after the catch.
    const auto manager = std::make_shared<GlossariesIdMngr>();
    try {
        read(kind, xml, manager);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
    QCOMPARE(nextIds(*manager), idsLeft);
}

// The class is declared with Q_OBJECT in a .cpp file, so the code moc generates for it is included
// here, after the declaration it depends on.
KESTROVA_TEST_MAIN(TestGlossaryParsers)

#include "tst_glossaryparsers.moc"
