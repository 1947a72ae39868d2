#include "common/TestMain.h"

#include "core/Exception.h"
#include "update/XMLParser.h"

#include <QRegularExpression>

#include <climits>

namespace {

using KC = KestrovaConstants;
using Languages = QList<KC::Language>;

// Reads the first child of "data" in one value form and notes whether the stream then stands right
// before its sibling "after", that is whether the value element was consumed exactly.
class ValueParser : public XMLParser
{
public:
    using XMLParser::XMLParser;

    QVariant parse(const QString &form, bool required)
    {
        QVariant value;
        readDocument([&] {
            QVERIFY(reader.readNextStartElement());
            value = read(form, required);
            afterReached = reader.readNextStartElement() && reader.name() == u"after";
        });
        return value;
    }

    bool afterReached = false;

private:
    QVariant read(const QString &form, bool required)
    {
        if (form == u"int")
            return readInt(required);
        if (form == u"int list") {
            const std::vector<int> values = readIntArray(required);
            return QVariant::fromValue(QList<int>(values.begin(), values.end()));
        }
        if (form == u"bool")
            return readBool(required);
        if (form == u"language")
            return QVariant::fromValue(readLanguage(required));
        if (form == u"language list") {
            const std::vector<KC::Language> values = readLanguages(required);
            return QVariant::fromValue(Languages(values.begin(), values.end()));
        }
        if (form == u"rich text")
            return readCData(required);
        qFatal("no such form");
    }
};

// A small format read the way the library's readers read theirs; every known value read becomes a line
// "path=value", in reading order: "id" (integer, required), "name" (text), "note" (rich text) and
// "group" (the same elements again, to any depth).
class SampleParser : public XMLParser
{
public:
    using XMLParser::XMLParser;

    QStringList parse()
    {
        m_read.clear();
        readDocument([this] { readGroup(QString()); });
        return m_read;
    }

private:
    void readGroup(const QString &path)
    {
        while (reader.readNextStartElement()) {
            const QString at = path + reader.name().toString();
            if (reader.name() == u"id")
                m_read << at + u'=' + QString::number(readInt(true));
            else if (reader.name() == u"name")
                m_read << at + u'=' + reader.readElementText();
            else if (reader.name() == u"note")
                m_read << at + u'=' + readCData(false);
            else if (reader.name() == u"group")
                readGroup(at + u'/');
            else
                skipUnknownElement();
        }
    }

    QStringList m_read;
};

QString messageOf(const Exception &e)
{
    return QString::fromUtf8(e.what());
}

// The reason in "XML parse error: <reason>\nLine <l>, column <c>"; empty when the text is not of
// that shape.
QString reasonOf(const Exception &e)
{
    static const QRegularExpression shape(QStringLiteral("^XML parse error: (.*)\\nLine \\d+, column \\d+$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(messageOf(e)).captured(1);
}

} // namespace

class TestXMLParser : public QObject
{
    Q_OBJECT

private slots:
    void valueForms_data();
    void valueForms();
    void errorNamesLineAndColumn();
    void rootElement_data();
    void rootElement();
    void malformedFiles_data();
    void malformedFiles();
    void entityDeclarationsAreRefused_data();
    void entityDeclarationsAreRefused();
    void doctypeWithoutEntitiesReads_data();
    void doctypeWithoutEntitiesReads();
    void unknownElementsAreSkippedWhole_data();
    void unknownElementsAreSkippedWhole();
    void richTextCutShortLosesTheRestOfItsElement_data();
    void richTextCutShortLosesTheRestOfItsElement();
};

void TestXMLParser::valueForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");

    const QString noError;
    const QString intError = QStringLiteral("Convert to int error. Text was: \"%1\"");
    const QString boolError = QStringLiteral("Conver to bool error. Text was: \"%1\"");
    const QString languageError = QStringLiteral("Convert to language error. Text was: \"%1\"");

    QTest::newRow("int") << "int" << true << "<v>42</v>" << QVariant(42) << noError;
    QTest::newRow("int smallest") << "int" << true << "<v>-2147483648</v>" << QVariant(INT_MIN) << noError;
    QTest::newRow("int on lines of its own") << "int" << true << "<v>\n  12\n</v>" << QVariant(12) << noError;
    QTest::newRow("int beyond 32 bits, optional") << "int" << false << "<v>2147483648</v>" << QVariant(0) << noError;
    QTest::newRow("int beyond 32 bits") << "int" << true << "<v>2147483648</v>" << QVariant()
                                        << intError.arg("2147483648");
    QTest::newRow("int hexadecimal") << "int" << true << "<v>0x10</v>" << QVariant() << intError.arg("0x10");
    QTest::newRow("int empty, optional") << "int" << false << "<v/>" << QVariant(0) << noError;
    QTest::newRow("int empty") << "int" << true << "<v/>" << QVariant() << intError.arg("");
    QTest::newRow("int text with placeholders") << "int" << true << "<v>%2 %1</v>" << QVariant()
                                                << intError.arg("%2 %1");
    QTest::newRow("int with a child") << "int" << true << "<v>x<b/></v>" << QVariant() << "Expected character data.";

    QTest::newRow("int list, names not looked at") << "int list" << false << "<v><a>5</a><b>x</b><c>7</c></v>"
                                                   << QVariant::fromValue(QList<int>{5, 7}) << noError;
    QTest::newRow("int list unreadable item") << "int list" << true << "<v><a>5</a><b>x</b><c>7</c></v>"
                                              << QVariant() << intError.arg("x");
    QTest::newRow("int list spaced and commented") << "int list" << true << "<v>\n <i>1</i> <!-- 2 --> <i>3</i>\n</v>"
                                                   << QVariant::fromValue(QList<int>{1, 3}) << noError;
    QTest::newRow("int list empty") << "int list" << true << "<v/>" << QVariant::fromValue(QList<int>()) << noError;

    QTest::newRow("bool true") << "bool" << true << "<v>true</v>" << QVariant(true) << noError;
    QTest::newRow("bool false") << "bool" << true << "<v>false</v>" << QVariant(false) << noError;
    QTest::newRow("bool 1") << "bool" << true << "<v>1</v>" << QVariant(true) << noError;
    QTest::newRow("bool 0") << "bool" << true << "<v>0</v>" << QVariant(false) << noError;
    QTest::newRow("bool upper case, optional") << "bool" << false << "<v>TRUE</v>" << QVariant(false) << noError;
    QTest::newRow("bool upper case") << "bool" << true << "<v>TRUE</v>" << QVariant() << boolError.arg("TRUE");
    QTest::newRow("bool 2, optional") << "bool" << false << "<v>2</v>" << QVariant(false) << noError;
    QTest::newRow("bool 2") << "bool" << true << "<v>2</v>" << QVariant() << boolError.arg("2");
    QTest::newRow("bool empty, optional") << "bool" << false << "<v></v>" << QVariant(false) << noError;
    QTest::newRow("bool empty") << "bool" << true << "<v></v>" << QVariant() << boolError.arg("");

    QTest::newRow("language en") << "language" << true << "<v>en</v>" << QVariant::fromValue(KC::English) << noError;
    QTest::newRow("language ru") << "language" << true << "<v>ru</v>" << QVariant::fromValue(KC::Russian) << noError;
    QTest::newRow("language st") << "language" << true << "<v>st</v>" << QVariant::fromValue(KC::Sanskrit) << noError;
    QTest::newRow("language unknown, optional") << "language" << false << "<v>xx</v>"
                                                << QVariant::fromValue(KC::InvalidLanguage) << noError;
    QTest::newRow("language unknown") << "language" << true << "<v>xx</v>" << QVariant() << languageError.arg("xx");
    QTest::newRow("language upper case") << "language" << true << "<v>EN</v>" << QVariant() << languageError.arg("EN");

    QTest::newRow("language list, unknown left out") << "language list" << false << "<v><a>ru</a><b>xx</b><c>en</c></v>"
                                                     << QVariant::fromValue(Languages{KC::Russian, KC::English})
                                                     << noError;
    QTest::newRow("language list unknown") << "language list" << true << "<v><a>ru</a><b>xx</b><c>en</c></v>"
                                           << QVariant() << languageError.arg("xx");
    QTest::newRow("language list empty") << "language list" << true << "<v/>" << QVariant::fromValue(Languages())
                                         << noError;

    QTest::newRow("rich text with CDATA") << "rich text" << true << "<v>p<![CDATA[q]]>r</v>" << QVariant("pqr")
                                          << noError;
    QTest::newRow("rich text markup") << "rich text" << true << "<v><![CDATA[<b>1</b>]]> &amp; &lt;2&gt;</v>"
                                      << QVariant("<b>1</b> & <2>") << noError;
    QTest::newRow("rich text empty") << "rich text" << true << "<v/>" << QVariant(QString()) << noError;
    QTest::newRow("rich text with a child, optional") << "rich text" << false << "<v>p<b>x<i/></b>r</v>"
                                                      << QVariant(QString()) << noError;
    QTest::newRow("rich text with a child") << "rich text" << true << "<v>p<b>x</b>r</v>" << QVariant()
                                            << "Read CDATA error (1)";
    QTest::newRow("rich text with a malformed child, optional") << "rich text" << false << "<v>p<b>x</v>"
                                                                << QVariant() << "Opening and ending tag mismatch.";
    QTest::newRow("rich text with a comment, optional") << "rich text" << false << "<v>p<!--c-->q<b/>r</v>"
                                                        << QVariant("p") << noError;
    QTest::newRow("rich text with a comment") << "rich text" << true << "<v>p<!--c-->q</v>" << QVariant()
                                              << "Read CDATA error (2)";
    QTest::newRow("rich text with an instruction, optional") << "rich text" << false << "<v>p<?do it?>q</v>"
                                                             << QVariant("p") << noError;
}

void TestXMLParser::valueForms()
{
    QFETCH(QString, form);
    QFETCH(bool, required);
    QFETCH(QString, xml);
    QFETCH(QVariant, value);
    QFETCH(QString, error);

    ValueParser parser(QStringLiteral("<data>%1<after/></data>").arg(xml).toUtf8());
    if (!error.isEmpty()) {
        try {
            parser.parse(form, required);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(reasonOf(e), error);
        }
        return;
    }
    QCOMPARE(parser.parse(form, required), value);
    QVERIFY(parser.afterReached);
}

void TestXMLParser::errorNamesLineAndColumn()
{
    SampleParser parser("<data>\n<id>7</id>\n<id>x</id>\n</data>");
    try {
        parser.parse();
        QFAIL("no exception");
    } catch (const Exception &e) {
        // The stream stands after the end tag of the unreadable value.
        QCOMPARE(messageOf(e),
                 QStringLiteral("XML parse error: Convert to int error. Text was: \"x\"\nLine 3, column 10"));
    }
}

void TestXMLParser::rootElement_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<bool>("invalidFormat");

    QTest::newRow("data") << "<?xml version=\"1.0\"?><!-- k --><data><id>1</id></data>" << QStringList{"id=1"} << false;
    QTest::newRow("prefixed data") << "<k:data xmlns:k=\"urn:k\"><id>1</id></k:data>" << QStringList{"id=1"} << false;
    QTest::newRow("another name") << "<book><id>1</id></book>" << QStringList() << true;
    QTest::newRow("letter case") << "<Data><id>1</id></Data>" << QStringList() << true;
}

void TestXMLParser::rootElement()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, read);
    QFETCH(bool, invalidFormat);

    if (invalidFormat)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Invalid format");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    QCOMPARE(SampleParser(xml.toUtf8()).parse(), read);
}

void TestXMLParser::malformedFiles_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("warnings");

    QTest::newRow("empty") << "" << "Premature end of document." << 0;
    QTest::newRow("declaration only") << "<?xml version=\"1.0\"?>" << "Premature end of document." << 0;
    QTest::newRow("unclosed") << "<data><id>1</id>" << "Premature end of document." << 0;
    QTest::newRow("mismatched") << "<data><name>a</data>" << "Opening and ending tag mismatch." << 0;
    QTest::newRow("mismatched in an unknown element") << "<data><x><y></x><id>1</id></data>"
                                                      << "Opening and ending tag mismatch." << 1;
    QTest::newRow("element in a text") << "<data><name>a<b/></name></data>" << "Expected character data." << 0;
    QTest::newRow("undeclared entity") << "<data><name>&nbsp;</name></data>" << "Entity 'nbsp' not declared." << 0;
}

// A broken file is an exception, never a record of what came before the break; and it is not taken for
// a file of another format.
void TestXMLParser::malformedFiles()
{
    QFETCH(QString, xml);
    QFETCH(QString, error);
    QFETCH(int, warnings);

    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Unknown element");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    try {
        SampleParser(xml.toUtf8()).parse();
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
}

void TestXMLParser::entityDeclarationsAreRefused_data()
{
    QTest::addColumn<QString>("xml");

    QTest::newRow("referenced") << "<!DOCTYPE data [<!ENTITY a \"aaaaaaaa\">]><data><name>&a;</name></data>";
    QTest::newRow("multiplied") << "<!DOCTYPE data [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><data><name>&c;&c;&c;</name></data>";
    QTest::newRow("never referenced") << "<!DOCTYPE data [<!ENTITY a \"a\">]><data><id>1</id></data>";
    QTest::newRow("parameter entity") << "<!DOCTYPE data [<!ENTITY % p \"<!ENTITY a 'a'>\"> %p;]><data>&a;</data>";
    QTest::newRow("external entity") << "<!DOCTYPE data [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                                        "<data><name>&e;</name></data>";
    QTest::newRow("beside an external subset") << "<!DOCTYPE data SYSTEM \"data.dtd\" [<!ENTITY a \"a\">]><data/>";
}

void TestXMLParser::entityDeclarationsAreRefused()
{
    QFETCH(QString, xml);

    try {
        SampleParser(xml.toUtf8()).parse();
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), QStringLiteral("DTD entity declarations are not accepted"));
    }
}

void TestXMLParser::doctypeWithoutEntitiesReads_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("read");

    QTest::newRow("name only") << "<!DOCTYPE data><data><id>1</id></data>" << QStringList{"id=1"};
    QTest::newRow("element declarations") << "<?xml version=\"1.0\"?>\n<!DOCTYPE data [<!ELEMENT data ANY>]>\n"
                                             "<data><id>1</id></data>"
                                          << QStringList{"id=1"};
    // The stream cannot resolve a reference into an external subset; a rich text reads on around it.
    QTest::newRow("external subset") << "<!DOCTYPE data SYSTEM \"data.dtd\"><data><note>a&ext;b</note><id>1</id></data>"
                                     << QStringList{"note=ab", "id=1"};
}

void TestXMLParser::doctypeWithoutEntitiesReads()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, read);

    QCOMPARE(SampleParser(xml.toUtf8()).parse(), read);
}

void TestXMLParser::unknownElementsAreSkippedWhole_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<int>("warnings");

    QTest::newRow("text only, before known siblings") << "<data><x>text</x><id>1</id><name>n</name></data>"
                                                      << QStringList{"id=1", "name=n"} << 1;
    QTest::newRow("holding known names") << "<data><id>1</id><x><id>2</id><group><name>in</name></group>"
                                            "<y><id>3</id></y></x><name>n</name></data>"
                                         << QStringList{"id=1", "name=n"} << 1;
    QTest::newRow("in a group") << "<data><group><id>1</id><x><x><name>deep</name></x></x><name>g</name></group>"
                                   "<id>2</id></data>"
                                << QStringList{"group/id=1", "group/name=g", "id=2"} << 1;
    QTest::newRow("at every depth") << "<data><a/><group><b>t</b><group><c><d><id>0</id></d></c><id>3</id></group>"
                                       "<name>g</name></group><e><![CDATA[</e>]]><!-- </e> --></e><id>4</id></data>"
                                    << QStringList{"group/group/id=3", "group/name=g", "id=4"} << 4;
    QTest::newRow("last in its parent") << "<data><group><id>1</id><x><id>2</id></x></group><id>3</id></data>"
                                        << QStringList{"group/id=1", "id=3"} << 1;
    QTest::newRow("letter case") << "<data><ID>1</ID><id>2</id></data>" << QStringList{"id=2"} << 1;
}

void TestXMLParser::unknownElementsAreSkippedWhole()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, read);
    QFETCH(int, warnings);

    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Unknown element");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    QCOMPARE(SampleParser(xml.toUtf8()).parse(), read);
}

void TestXMLParser::richTextCutShortLosesTheRestOfItsElement_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("read");

    QTest::newRow("comment") << "<data><note>p<!--c-->q<id>5</id><group><name>in</name></group></note>"
                                "<id>7</id><name>n</name></data>"
                             << QStringList{"note=p", "id=7", "name=n"};
    QTest::newRow("instruction in a group") << "<data><group><note>p<?do it?>q<id>5</id></note><id>6</id></group>"
                                               "<id>7</id></data>"
                                            << QStringList{"group/note=p", "group/id=6", "id=7"};
}

// Whatever of a rich text stands after the comment is dropped with it, and the elements after the rich
// text are read where they stand.
void TestXMLParser::richTextCutShortLosesTheRestOfItsElement()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, read);

    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    QCOMPARE(SampleParser(xml.toUtf8()).parse(), read);
}

KESTROVA_TEST_MAIN(TestXMLParser)

#include "tst_xmlparser.moc"
