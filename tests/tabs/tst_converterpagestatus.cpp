#include "common/TestMain.h"

#include "app/ProgramEntry.h"
#include "core/Exception.h"
#include "pages/UrlCreator.h"
#include "tabs/ConverterPageStatus.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

using Encoding = ConverterPageStatus::EncodeType;

namespace {

// The tables as the data file beside this test holds them: table name, then its rows, each a list of cells.
struct DataTable
{
    QStringList columns;
    std::vector<QStringList> rows;

    QStringList column(const QString &name) const
    {
        const qsizetype index = columns.indexOf(name);
        QStringList cells;
        for (const QStringList &row : rows)
            cells.append(index < 0 ? QString() : row.value(index));
        return cells;
    }
};

// A cell: "U+0061 U+0061" is "aa".
QString fromCodePoints(const QString &cell)
{
    QString text;
    for (const QString &point : cell.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint code = point.mid(2).toUInt(&ok, 16);
        if (!point.startsWith(QLatin1String("U+")) || !ok)
            return QStringLiteral("<bad cell %1>").arg(cell);
        text += QChar(char16_t(code));
    }
    return text;
}

const std::map<QString, DataTable> &dataTables()
{
    static const std::map<QString, DataTable> tables = [] {
        std::map<QString, DataTable> read;
        QFile file(QStringLiteral(":/test/transliteration-tables.tsv"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            qFatal("The tables' data file is missing");
        DataTable *current = nullptr;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString &line : lines) {
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(QLatin1String("= "))) {
                const QStringList words = line.mid(2).split(u' ', Qt::SkipEmptyParts);
                current = &read[words.value(0)];
                current->columns = words.mid(2);
                current->rows.reserve(words.value(1).toInt());
                continue;
            }
            const QStringList cells = line.split(u'\t');
            QStringList row;
            for (qsizetype i = 1; i < cells.size(); ++i)
                row.append(fromCodePoints(cells.at(i)));
            if (current && cells.value(0).toInt() == qsizetype(current->rows.size()))
                current->rows.push_back(row);
            else
                qFatal("Row out of order in the tables' data file: %s", qPrintable(line));
        }
        return read;
    }();
    return tables;
}

QStringList dataColumn(const QString &table, const QString &column)
{
    return dataTables().at(table).column(column);
}

QStringList toList(const std::vector<QString> &table)
{
    return QStringList(table.begin(), table.end());
}

QString spelled(const QString &text)
{
    QStringList points;
    for (const QChar c : text)
        points.append(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper());
    return points.join(u' ');
}

// Empty when the texts are equal; otherwise both texts and where they first differ, spelled out as code points,
// since combining marks and private-use letters do not show in a log.
QString difference(const QString &actual, const QString &expected)
{
    if (actual == expected)
        return {};
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return QStringLiteral("\n   actual:   %1\n   expected: %2\n   from unit %3: %4 | %5")
        .arg(actual, expected)
        .arg(at)
        .arg(spelled(actual.mid(at, 8)), spelled(expected.mid(at, 8)));
}

#define COMPARE_TEXT(actual, expected)                                                                         \
    do {                                                                                                       \
        const QString failure = difference((actual), (expected));                                              \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));                                                      \
    } while (false)

// What a call gives: the text, or the text of the program's Exception it threw.
struct Outcome
{
    QString text;
    QString error;
};

template<typename Call>
Outcome outcomeOf(Call &&call)
{
    try {
        return {call(), QString()};
    } catch (const Exception &e) {
        return {QString(), QString::fromUtf8(e.what())};
    }
}

// The encodings as the data file names their columns.
const std::map<int, QString> g_columnOf = {
    {Encoding::Balaram, QStringLiteral("Balaram")},
    {Encoding::Velthius, QStringLiteral("Velthius")},
    {Encoding::HK, QStringLiteral("HK")},
    {Encoding::IAST, QStringLiteral("IAST")},
    {Encoding::CyrillicRussian, QStringLiteral("CyrillicRussian")},
    {Encoding::CyrillicUkrainian, QStringLiteral("CyrillicUkrainian")},
};

// Five real verses (Ṛgveda 1.1.1, Bhagavad-gītā 1.4, 1.15 and 1.26, the Īśopaniṣad's invocation) that hold every
// special letter, with a capital at the start of each.
const QString g_verseIast = QStringLiteral(
    "Agnim īḷe purohitaṁ yajñasya devam ṛtvijam | hotāraṁ ratnadhātamam ||\n"
    "Atra śūrā maheṣv-āsā bhīmārjuna-samā yudhi | yuyudhāno virāṭaś ca drupadaś ca mahā-rathaḥ ||\n"
    "Pāñcajanyaṁ hṛṣīkeśo devadattaṁ dhanañjayaḥ | pauṇḍraṁ dadhmau mahā-śaṅkhaṁ bhīma-karmā vṛkodaraḥ ||\n"
    "Tatrāpaśyat sthitān pārthaḥ pitṝn atha pitāmahān | ācāryān mātulān bhrātṝn putrān pautrān sakhīṁs tathā ||\n"
    "Oṁ pūrṇam adaḥ pūrṇam idaṁ pūrṇāt pūrṇam udacyate | pūrṇasya pūrṇam ādāya pūrṇam evāvaśiṣyate ||");

// The same verses in Cyrillic (Russian), written out letter by letter; the special letters are the program's
// private-use letters, and a word's first e is э.
const QString g_verseRussian = QStringLiteral(
    "Агним \uF121\uF105е пурохита\uF109 йадж\uF113асйа девам \uF115твиджам | хот\uF101ра\uF109 ратнадх\uF101тамам ||\n"
    "Атра \uF11D\uF11Fр\uF101 махешв-\uF101с\uF101 бх\uF121м\uF101рджуна-сам\uF101 йудхи | йуйудх\uF101но "
    "вир\uF101\uF119а\uF11D ча друпада\uF11D ча мах\uF101-ратха\uF11B ||\n"
    "П\uF101\uF113чаджанйа\uF109 х\uF115ш\uF121ке\uF11Dо девадатта\uF109 дхана\uF113джайа\uF11B | "
    "пау\uF111\uF103ра\uF109 дадхмау мах\uF101-\uF11Dа\uF10Fкха\uF109 бх\uF121ма-карм\uF101 в\uF115кодара\uF11B ||\n"
    "Татр\uF101па\uF11Dйат стхит\uF101н п\uF101ртха\uF11B пит\uF117н атха пит\uF101мах\uF101н | "
    "\uF101ч\uF101рй\uF101н м\uF101тул\uF101н бхр\uF101т\uF117н путр\uF101н паутр\uF101н "
    "сакх\uF121\uF109с татх\uF101 ||\n"
    "О\uF109 п\uF11Fр\uF111ам ада\uF11B п\uF11Fр\uF111ам ида\uF109 п\uF11Fр\uF111\uF101т п\uF11Fр\uF111ам удачйате | "
    "п\uF11Fр\uF111асйа п\uF11Fр\uF111ам \uF101д\uF101йа п\uF11Fр\uF111ам эв\uF101ва\uF11Dишйате ||");

} // namespace

class TestConverterPageStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void tablesEqualTheData_data();
    void tablesEqualTheData();
    void tableLookups_data();
    void tableLookups();
    void listValues_data();
    void listValues();
    void tableShapes();
    void pairLookups();
    void conversions_data();
    void conversions();
    void fixUpPasses_data();
    void fixUpPasses();
    void everyPairConverts_data();
    void everyPairConverts();
    void bothWays_data();
    void bothWays();
    void realVerse_data();
    void realVerse();
    void realSentence_data();
    void realSentence();
    void unequalTablesAreRefused();
    void pageState();

private:
    ConverterPageStatus m_converter;
};

void TestConverterPageStatus::init()
{
    // A conversion warns only when it refuses tables of different lengths.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestConverterPageStatus::tablesEqualTheData_data()
{
    QTest::addColumn<QStringList>("actual");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("rows");

    for (const auto &[value, column] : g_columnOf) {
        const auto encoding = Encoding(value);
        if (value <= Encoding::IAST) {
            QTest::addRow("letters %s", qPrintable(column))
                << toList(m_converter.getRomanEncoding(encoding)) << dataColumn(QStringLiteral("letters"), column)
                << 30;
        }
        QTest::addRow("alphabet %s", qPrintable(column))
            << toList(m_converter.getEncoding(encoding)) << dataColumn(QStringLiteral("alphabet"), column) << 73;
    }
    QTest::newRow("aspiration Cyrillic") << toList(m_converter.cyrillicAspirationConsonants())
                                         << dataColumn(QStringLiteral("aspiration"), QStringLiteral("Cyrillic")) << 10;
    QTest::newRow("aspiration Roman") << toList(m_converter.romanAspirationConsonants())
                                      << dataColumn(QStringLiteral("aspiration"), QStringLiteral("Roman")) << 10;
    QStringList pairsIast;
    QStringList pairsCyrillic;
    for (const auto &[iast, cyrillic] : ConverterPageStatus::iastCyrillicPairs()) {
        pairsIast.append(iast);
        pairsCyrillic.append(cyrillic);
    }
    QTest::newRow("pairs IAST") << pairsIast << dataColumn(QStringLiteral("pairs"), QStringLiteral("IAST")) << 53;
    QTest::newRow("pairs Cyrillic IAST") << pairsCyrillic
                                         << dataColumn(QStringLiteral("pairs"), QStringLiteral("CyrillicIAST")) << 53;
}

// Every table of the converter, cell by cell, against the data file written from the letters themselves.
void TestConverterPageStatus::tablesEqualTheData()
{
    QFETCH(QStringList, actual);
    QFETCH(QStringList, expected);
    QFETCH(int, rows);

    QCOMPARE(expected.size(), rows);
    QCOMPARE(actual.size(), rows);
    for (int row = 0; row < rows; ++row) {
        const QString failure = difference(actual.at(row), expected.at(row));
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("row %1:%2").arg(row).arg(failure)));
    }
}

void TestConverterPageStatus::tableLookups_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<bool>("cyrillic");

    const QString romanRefused = QStringLiteral("ERROR 0x18741574");
    const QString alphabetRefused = QStringLiteral("ERROR 0x18741571");
    QTest::newRow("0") << 0 << romanRefused << alphabetRefused << false;
    QTest::newRow("Balaram") << 1 << "Balaram" << "Balaram" << false;
    QTest::newRow("Velthius") << 2 << "Velthius" << "Velthius" << false;
    QTest::newRow("HK") << 3 << "HK" << "HK" << false;
    QTest::newRow("IAST") << 4 << "IAST" << "IAST" << false;
    QTest::newRow("Cyrillic (Russian)") << 5 << romanRefused << "CyrillicRussian" << true;
    QTest::newRow("Cyrillic (Ukrainian)") << 6 << romanRefused << "CyrillicUkrainian" << true;
    // Cyrillic IAST has no table of its own.
    QTest::newRow("Cyrillic IAST") << 7 << romanRefused << alphabetRefused << false;
}

// Each encoding finds its own member table, the same object every time, or the lookup's error.
void TestConverterPageStatus::tableLookups()
{
    QFETCH(int, encoding);
    QFETCH(QString, letters);
    QFETCH(QString, alphabet);
    QFETCH(bool, cyrillic);

    const auto value = Encoding(encoding);
    const auto check = [&](const QString &expected, const QString &table,
                           const std::vector<QString> &(ConverterPageStatus::*lookup)(Encoding) const) {
        const Outcome outcome = outcomeOf([&] { return toList((m_converter.*lookup)(value)).join(u'\t'); });
        if (expected.startsWith(QLatin1String("ERROR"))) {
            QCOMPARE(outcome.error, expected);
            return;
        }
        QCOMPARE(outcome.error, QString());
        COMPARE_TEXT(outcome.text, dataColumn(table, expected).join(u'\t'));
        QCOMPARE(&(m_converter.*lookup)(value), &(m_converter.*lookup)(value));
    };
    check(letters, QStringLiteral("letters"), &ConverterPageStatus::getRomanEncoding);
    if (QTest::currentTestFailed())
        return;
    check(alphabet, QStringLiteral("alphabet"), &ConverterPageStatus::getEncoding);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_converter.isCyrillicEncoding(value), cyrillic);
}

void TestConverterPageStatus::listValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("error");

    QTest::newRow("Balaram") << "1" << 1 << QString();
    QTest::newRow("IAST") << "4" << 4 << QString();
    QTest::newRow("Cyrillic IAST") << "7" << 7 << QString();
    QTest::newRow("0") << "0" << 0 << QString();
    // Text that is no decimal int names no encoding.
    QTest::newRow("a name") << "IAST" << 0 << QString();
    QTest::newRow("empty") << "" << 0 << QString();
    QTest::newRow("beyond int") << "99999999999" << 0 << QString();
    for (const char *number : {"-1", "8", "9", "1000", "2147483647", "-2147483648"}) {
        QTest::newRow(number) << QString::fromLatin1(number) << -1
                              << QStringLiteral("Кодировка %1 не поддерживается (ERROR 0x18741575)")
                                     .arg(QLatin1String(number));
    }
}

// A list value as the page sends it back becomes an encoding, or is refused before it can become a value that
// EncodeType does not have.
void TestConverterPageStatus::listValues()
{
    QFETCH(QString, value);
    QFETCH(int, encoding);
    QFETCH(QString, error);

    const Outcome outcome =
        outcomeOf([&] { return QString::number(int(ConverterPageStatus::encodingOf(value))); });
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.text, error.isEmpty() ? QString::number(encoding) : QString());
}

// What the tables hold by design, beyond their cells.
void TestConverterPageStatus::tableShapes()
{
    const std::vector<QString> &russian = m_converter.getEncoding(Encoding::CyrillicRussian);
    QCOMPARE(russian.at(0), QString(QChar(0xF50E)));
    QCOMPARE(russian.at(37), QString(QChar(0xF101)));
    QCOMPARE(russian.at(12), QString(QChar(0x0428)));
    QCOMPARE(russian.at(44), QString(QChar(0x0448)));

    for (int value = Encoding::Balaram; value <= Encoding::IAST; ++value) {
        const std::vector<QString> &alphabet = m_converter.getEncoding(Encoding(value));
        QCOMPARE(alphabet.at(18), value == Encoding::HK ? QStringLiteral("j") : QStringLiteral("J"));
        QCOMPARE(alphabet.at(19), alphabet.at(18));
    }
    for (const int value : {Encoding::CyrillicRussian, Encoding::CyrillicUkrainian}) {
        const std::vector<QString> &alphabet = m_converter.getEncoding(Encoding(value));
        QCOMPARE(alphabet.at(18), QStringLiteral("Дж"));
        QCOMPARE(alphabet.at(19), QStringLiteral("ДЖ"));
    }

    // HK has one form per letter: its letter table repeats itself, and its alphabet holds every special letter
    // twice and every plain letter twice (j three times).
    const std::vector<QString> &hkLetters = m_converter.getRomanEncoding(Encoding::HK);
    for (int row = 0; row < 15; ++row)
        QCOMPARE(hkLetters.at(row + 15), hkLetters.at(row));
    const QStringList hk = toList(m_converter.getEncoding(Encoding::HK));
    for (int row = 0; row < 73; ++row) {
        const qsizetype expected = hk.at(row) == QLatin1String("j") ? 3 : 2;
        QVERIFY2(hk.count(hk.at(row)) == expected, qPrintable(QStringLiteral("row %1").arg(row)));
    }
    QStringList capitalSpecial = hk.mid(0, 15);
    QStringList smallSpecial = hk.mid(37, 15);
    QVERIFY(capitalSpecial != smallSpecial);
    capitalSpecial.sort();
    smallSpecial.sort();
    QCOMPARE(capitalSpecial, smallSpecial);
}

// The two lookups of the pair list: longer keys first, equally long ones in the list's order.
void TestConverterPageStatus::pairLookups()
{
    const auto &pairs = ConverterPageStatus::iastCyrillicPairs();
    QCOMPARE(pairs.size(), std::size_t(53));

    std::vector<int> toCyrillicOrder;
    for (int row = 0; row < 53; ++row)
        toCyrillicOrder.push_back(row);
    std::vector<int> toIastOrder = {5, 6, 7, 12, 13, 14, 15, 0, 1, 2, 3, 4, 8, 9, 10, 11, 16};
    for (int row = 19; row <= 30; ++row)
        toIastOrder.push_back(row);
    toIastOrder.insert(toIastOrder.end(), {34, 17, 18, 31, 32, 33});
    for (int row = 35; row <= 52; ++row)
        toIastOrder.push_back(row);

    for (const bool toCyrillic : {true, false}) {
        const auto &lookup = ConverterPageStatus::iastCyrillicLookup(toCyrillic);
        const std::vector<int> &order = toCyrillic ? toCyrillicOrder : toIastOrder;
        QCOMPARE(lookup.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto &[iast, cyrillic] = pairs.at(order.at(i));
            const QString key = (toCyrillic ? iast : cyrillic).normalized(QString::NormalizationForm_C);
            const QString value = toCyrillic ? cyrillic : iast;
            const QString where = QStringLiteral("record %1 (row %2)").arg(i).arg(order.at(i));
            QVERIFY2(lookup.at(i).key == key, qPrintable(where + difference(lookup.at(i).key, key)));
            QVERIFY2(lookup.at(i).value == value, qPrintable(where + difference(lookup.at(i).value, value)));
        }
        QCOMPARE(&ConverterPageStatus::iastCyrillicLookup(toCyrillic), &lookup);
    }
    // Two rows share a key in the way back; the earlier, precomposed one is found.
    COMPARE_TEXT(convertIastCyrillic(QStringLiteral("р\u0323\u0304"), false), QStringLiteral("\u1E5D"));
    COMPARE_TEXT(convertIastCyrillic(QStringLiteral("л\u0323\u0304"), false), QStringLiteral("\u1E39"));
    COMPARE_TEXT(convertIastCyrillic(QStringLiteral("\u1E5B\u0304"), true), QStringLiteral("р\u0323\u0304"));
    COMPARE_TEXT(convertIastCyrillic(QStringLiteral("\u1E37\u0304"), true), QStringLiteral("л\u0323\u0304"));
}

void TestConverterPageStatus::conversions_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("useM");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    const auto row = [](const char *name, int source, int target, const QString &text, const QString &expected,
                        bool useM = false) {
        QTest::newRow(name) << source << target << useM << text << expected << QString();
    };
    const auto refused = [](const char *name, int source, int target, const QString &text, const char *error) {
        QTest::newRow(name) << source << target << false << text << QString() << QString::fromLatin1(error);
    };
    using E = Encoding;

    row("IAST to Balaram", E::IAST, E::Balaram, "kṛṣṇa", "kåñëa");
    row("HK to IAST", E::HK, E::IAST, "kRSNa", "kṛṣṇa");
    row("IAST capital to HK", E::IAST, E::HK, "Kṛṣṇa", "kRSNa");
    row("Velthius long r", E::Velthius, E::IAST, ".rr", "ṝ");
    row("HK long r", E::HK, E::IAST, "RR", "ṝ");
    row("HK anusvara", E::HK, E::IAST, "saMskRtam", "saṁskṛtam");
    row("HK anusvara with dot below", E::HK, E::IAST, "saMskRtam", "saṃskṛtam", true);
    row("HK output is small", E::HK, E::IAST, "A Idam", "ā īdam");
    row("HK later row wins", E::HK, E::CyrillicRussian, "A", QStringLiteral("\uF101"));
    row("J before a small letter", E::IAST, E::CyrillicRussian, "Jaya", "Джайа");
    row("J before a capital", E::IAST, E::CyrillicRussian, "JAYA", "ДЖАЙА");
    row("J alone", E::IAST, E::CyrillicRussian, "J", "ДЖ");
    // A private-use capital is no capital letter to Unicode, a Latin Ā of the Ukrainian alphabet is.
    row("J before a private-use capital", E::IAST, E::CyrillicRussian, "JĀ", QStringLiteral("Дж\uF50E"));
    row("J before a Latin capital", E::IAST, E::CyrillicUkrainian, "JĀ", "ДЖĀ");
    row("e at word starts", E::IAST, E::CyrillicRussian, "eka eva", "эка эва");
    row("e after a parenthesis", E::IAST, E::CyrillicRussian, "(eka", "(ека");
    row("e after a line feed and a tab", E::IAST, E::CyrillicRussian, "a\neka\tEka", "а\nэка\tЕка");
    row("э to Latin e", E::CyrillicRussian, E::IAST, "ЭКА", "EKA");
    row("э to Ukrainian е", E::CyrillicRussian, E::CyrillicUkrainian, "эка", "ека");
    row("aspiration to Ukrainian", E::IAST, E::CyrillicUkrainian, "kh", "кг");
    row("Ukrainian aspiration to IAST", E::CyrillicUkrainian, E::IAST, "кг", "kh");
    row("Ukrainian aspiration to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "кг", "кх");
    row("Russian aspiration to Ukrainian", E::CyrillicRussian, E::CyrillicUkrainian, "кх", "кг");
    row("dharma to Cyrillic IAST", E::IAST, E::CyrillicIASTRussian, "dharma", "дхарма");
    row("dharma to Ukrainian", E::IAST, E::CyrillicUkrainian, "dharma", "дгарма");
    row("dharma from Cyrillic IAST", E::CyrillicIASTRussian, E::IAST, "дхарма", "dharma");
    row("Cyrillic IAST e at word starts", E::IAST, E::CyrillicIASTRussian, "ekam eva", "экам эва");
    row("Cyrillic IAST first capital", E::IAST, E::CyrillicIASTRussian, "Kh", "Кх");
    row("Cyrillic IAST all capitals", E::IAST, E::CyrillicIASTRussian, "KH", "КХ");
    row("Cyrillic IAST capital e", E::IAST, E::CyrillicIASTRussian, "Eka Ai", "Эка Аи");
    row("anusvara to Ukrainian", E::IAST, E::CyrillicUkrainian, "ṁ", QStringLiteral("м\u0307"));
    row("anusvara with dot below to Ukrainian", E::IAST, E::CyrillicUkrainian, "ṁ Ṁ", QStringLiteral("м\u0323 М\u0323"),
        true);
    row("anusvara from Cyrillic IAST", E::CyrillicIASTRussian, E::Balaram, QStringLiteral("м\u0307"), "à");
    row("anusvara with dot below from Cyrillic IAST", E::CyrillicIASTRussian, E::Balaram, QStringLiteral("м\u0307"),
        "ṃ", true);
    row("anusvara with dot below to Cyrillic IAST", E::IAST, E::CyrillicIASTRussian, "ṁ Ṁ",
        QStringLiteral("м\u0323 М\u0323"), true);
    row("anusvara with dot below passed through", E::Velthius, E::Balaram, "ṁ Ṁ", "ṃ Ṃ", true);
    row("equal encodings", E::IAST, E::IAST, "Kṛṣṇa Дж", "Kṛṣṇa Дж");
    row("equal encodings outside the list", 0, 0, "Kṛṣṇa", "Kṛṣṇa");
    row("empty text", E::IAST, E::CyrillicRussian, "", "");
    row("empty text from Cyrillic IAST", E::CyrillicIASTRussian, E::HK, "", "");
    row("letters of no table to Russian", E::IAST, E::CyrillicRussian, "ц щ f q 1, 2.", "ц щ f q 1, 2.");
    row("letters of no table from Russian", E::CyrillicRussian, E::IAST, "ц щ f q 1, 2.", "ц щ f q 1, 2.");
    row("letters of no table to Cyrillic IAST", E::HK, E::CyrillicIASTRussian, "ц щ f q 1, 2.", "ц щ f q 1, 2.");
    row("letters of no table from Ukrainian", E::CyrillicUkrainian, E::HK, "ц щ f q 1, 2.", "ц щ f q 1, 2.");
    row("Ukrainian long r in table order", E::CyrillicUkrainian, E::IAST, QStringLiteral("р\u0304\u0323"), "ṝ");
    row("Ukrainian long r in the other order", E::CyrillicUkrainian, E::IAST, QStringLiteral("р\u0323\u0304"),
        QStringLiteral("ṛ\u0304"));

    // Ukrainian gh is "ґг"; towards Russian its aspiration is restored while ґ still differs from г.
    row("Ukrainian gh to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "ґг", "гх");
    row("Ukrainian capital GH to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "ҐГ", "ГХ");
    row("Ukrainian Gh to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "Ґг", "Гх");
    row("Ukrainian gg to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "ґґ", "гг");
    row("Ukrainian kh to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "кг", "кх");
    row("Russian gh to Ukrainian", E::CyrillicRussian, E::CyrillicUkrainian, "гх", "ґг");
    // A capital Г after a listed consonant is an aspiration too, as the step towards Ukrainian makes it.
    row("Ukrainian KH to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "КГ", "КХ");
    row("Ukrainian dH to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "дГ", "дХ");
    row("Russian KH to Ukrainian", E::CyrillicRussian, E::CyrillicUkrainian, "КХ", "КГ");
    // After т̣ and д̣ the aspiration stays as the alphabet wrote it, and comes back unchanged.
    row("retroflex th to Ukrainian", E::IAST, E::CyrillicUkrainian, "ṭh ḍh", QStringLiteral("т\u0323х д\u0323х"));
    row("retroflex th from Ukrainian", E::CyrillicUkrainian, E::IAST, QStringLiteral("т\u0323х д\u0323х"), "ṭh ḍh");
    row("retroflex th from Ukrainian to Russian", E::CyrillicUkrainian, E::CyrillicRussian,
        QStringLiteral("т\u0323х"), QStringLiteral("\uF119х"));

    refused("0 to IAST", 0, E::IAST, "a", "ERROR 0x18741574");
    refused("IAST to 0", E::IAST, 0, "a", "ERROR 0x18741574");
    refused("0 to HK, small text", 0, E::HK, "a", "ERROR 0x18741574");
    refused("0 to HK, capital text", 0, E::HK, "A", "ERROR 0x18741571");
    refused("0 to HK, empty text", 0, E::HK, "", "ERROR 0x18741574");
    refused("0 to Russian", 0, E::CyrillicRussian, "a", "ERROR 0x18741571");
    refused("Ukrainian to 0", E::CyrillicUkrainian, 0, "a", "ERROR 0x18741571");
    refused("0 to Cyrillic IAST", 0, E::CyrillicIASTRussian, "a", "ERROR 0x18741574");
    refused("Cyrillic IAST to 0", E::CyrillicIASTRussian, 0, "", "ERROR 0x18741574");
}

// convertText as the converter page reaches it: the conversions that show how each route and pass behaves.
void TestConverterPageStatus::conversions()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(bool, useM);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    const Outcome outcome =
        outcomeOf([&] { return m_converter.convertText(text, Encoding(source), Encoding(target), useM); });
    QCOMPARE(outcome.error, error);
    COMPARE_TEXT(outcome.text, expected);
}

void TestConverterPageStatus::fixUpPasses_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *pass, const QString &text, const QString &expected) {
        QTest::newRow(name) << QString::fromLatin1(pass) << text << expected;
    };
    row("j at the end", "j", "Дж", "ДЖ");
    row("j before capitals", "j", "ДжA ДжЖ ДжĀ Дж\uF50E", "ДЖA ДЖЖ ДЖĀ Дж\uF50E");
    row("j before small letters and others", "j", "Джa Дж1 Дж дж", "Джa Дж1 Дж дж");
    row("j first", "j", "ж", "ж");
    row("e at starts", "e", "е е\nЕ\tе,е", "э э\nЭ\tе,е");
    row("capital e at the start", "e", "Еe", "Эe");
    row("aspiration after Cyrillic consonants", "aspirated", "кх Кх КХ ґх чх жх тх дх пх бх",
        "кг Кг КГ ґг чг жг тг дг пг бг");
    row("aspiration after Latin consonants", "aspirated", "kг Kг KГ gг cг jг ṭг ḍг tг dг pг bг",
        "kh Kh KH gh ch jh ṭh ḍh th dh ph bh");
    row("no aspiration after others", "aspirated", "мх ах т\u0323х гх mг aг кхх", "мх ах т\u0323х гх mг aг кгх");
    row("Russian aspiration after Cyrillic consonants", "ga", "кг КГ ґг чг жг тг дг пг бг",
        "кх КХ ґх чх жх тх дх пх бх");
    // Towards Russian a capital Г after a Latin consonant becomes Х; through convertText the step before has
    // already made it H.
    row("Russian aspiration after Latin consonants", "ga", "kг kГ", "kг kХ");
    row("no Russian aspiration after others", "ga", "мг аг т\u0323г гг", "мг аг т\u0323г гг");
}

// The passes after the table pass, each on its own.
void TestConverterPageStatus::fixUpPasses()
{
    QFETCH(QString, pass);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    if (pass == QLatin1String("j"))
        m_converter.convert_j_properly(text);
    else if (pass == QLatin1String("e"))
        ConverterPageStatus::replace_russian_e_at_start(text);
    else if (pass == QLatin1String("aspirated"))
        m_converter.convert_aspirated_cyrillic_properly(text);
    else
        m_converter.change_ga_to_ha(text);
    COMPARE_TEXT(text, expected);
}

void TestConverterPageStatus::everyPairConverts_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");

    for (int source = Encoding::Balaram; source <= Encoding::CyrillicIASTRussian; ++source) {
        for (int target = Encoding::Balaram; target <= Encoding::CyrillicIASTRussian; ++target)
            QTest::addRow("%d to %d", source, target) << source << target;
    }
}

// No route of the seven encodings is refused, with or without the dot below.
void TestConverterPageStatus::everyPairConverts()
{
    QFETCH(int, source);
    QFETCH(int, target);

    const QString sample = QStringLiteral("Kṛṣṇa kRSNa k.r.s.na kåñëa К\uF115ш\uF111а Кр\u0323шн\u0323а ṁ Дж 12, ц!");
    for (const bool useM : {false, true}) {
        const Outcome outcome =
            outcomeOf([&] { return m_converter.convertText(sample, Encoding(source), Encoding(target), useM); });
        QCOMPARE(outcome.error, QString());
        QVERIFY(!outcome.text.isEmpty());
        QVERIFY(outcome.text != ConverterPageStatus::tr("Преобразование не поддерживается"));
    }
}

void TestConverterPageStatus::bothWays_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("back");

    // HK reads each of its letters as the later of its rows and writes small letters only: a letter of HK
    // becomes the small letter of every other table.
    const QStringList hkAlphabet = dataColumn(QStringLiteral("alphabet"), QStringLiteral("HK"));
    const auto rowRead = [&](int source, const QString &kind, qsizetype row) {
        if (source != Encoding::HK)
            return row;
        return kind == QLatin1String("letters") ? row % 15 : hkAlphabet.lastIndexOf(hkAlphabet.at(row));
    };

    for (const QString &kind : {QStringLiteral("letters"), QStringLiteral("alphabet")}) {
        const bool alphabet = kind == QLatin1String("alphabet");
        for (const auto &[source, sourceColumn] : g_columnOf) {
            for (const auto &[target, targetColumn] : g_columnOf) {
                if (source == target || (!alphabet && (source > Encoding::IAST || target > Encoding::IAST)))
                    continue;
                const QStringList from = dataColumn(kind, sourceColumn);
                const QStringList to = dataColumn(kind, targetColumn);
                for (qsizetype row = 0; row < from.size(); ++row) {
                    // Between plain letters (m, which no pass acts on), so that э does not stand for е at a word's
                    // start; J is followed by a small letter in its row 18, and ends the text in its row 19.
                    const auto framed = [&](const QStringList &table, qsizetype at) {
                        if (!alphabet)
                            return table.at(at);
                        return table.at(63) + table.at(at) + (row == 18 ? table.at(63) : QString());
                    };
                    const qsizetype there = rowRead(source, kind, row);
                    const qsizetype back = rowRead(target, kind, there);
                    QTest::addRow("%s %s to %s, row %d", qPrintable(kind), qPrintable(sourceColumn),
                                  qPrintable(targetColumn), int(row))
                        << source << target << framed(from, row) << framed(to, there) << framed(from, back);
                }
            }
        }
    }

    // The pair list, both ways: a decomposed ṝ or ḹ comes back precomposed, and e is э only where a word starts.
    const QStringList iast = dataColumn(QStringLiteral("pairs"), QStringLiteral("IAST"));
    const QStringList cyrillic = dataColumn(QStringLiteral("pairs"), QStringLiteral("CyrillicIAST"));
    for (qsizetype row = 0; row < iast.size(); ++row) {
        const QString iastFrame = row == 51 ? QString() : QStringLiteral("m");
        const QString cyrillicFrame = row == 51 ? QString() : QStringLiteral("м");
        const qsizetype precomposed = row == 13 || row == 15 ? row - 1 : row;
        QTest::addRow("pairs IAST to Cyrillic IAST, row %d", int(row))
            << int(Encoding::IAST) << int(Encoding::CyrillicIASTRussian) << iastFrame + iast.at(row)
            << cyrillicFrame + cyrillic.at(row) << iastFrame + iast.at(precomposed);
        QTest::addRow("pairs Cyrillic IAST to IAST, row %d", int(row))
            << int(Encoding::CyrillicIASTRussian) << int(Encoding::IAST) << cyrillicFrame + cyrillic.at(row)
            << iastFrame + iast.at(precomposed) << cyrillicFrame + cyrillic.at(row);
    }

    // One way only: J alone ends the text and so is ДЖ; a small letter after ДЖ makes it Дж.
    const auto oneWay = [](const char *name, int source, int target, const QString &text, const QString &expected,
                           const QString &back) {
        QTest::newRow(name) << source << target << text << expected << back;
    };
    using E = Encoding;
    oneWay("J alone to Russian", E::IAST, E::CyrillicRussian, "J", "ДЖ", "J");
    oneWay("Дж alone to IAST", E::CyrillicRussian, E::IAST, "Дж", "J", "ДЖ");
    oneWay("Дж alone to Ukrainian", E::CyrillicRussian, E::CyrillicUkrainian, "Дж", "ДЖ", "ДЖ");
    oneWay("ДЖ before a small letter", E::CyrillicUkrainian, E::IAST, "ДЖа", "Ja", "Джа");
    // Cyrillic IAST matches J alone, a single capital, so its whole дж is upper-cased even before a small letter.
    oneWay("J to Cyrillic IAST", E::IAST, E::CyrillicIASTRussian, "J Ja", "ДЖ ДЖа", "J Ja");
    // е and э: Russian writes э only where a word starts; Latin and Ukrainian have one letter for both.
    oneWay("e alone to Russian", E::IAST, E::CyrillicRussian, "e", "э", "e");
    oneWay("э inside a word to IAST", E::CyrillicRussian, E::IAST, "мэ", "me", "ме");
    oneWay("е at the start to IAST", E::CyrillicRussian, E::IAST, "е ме", "e me", "э ме");
    oneWay("э inside a word to Ukrainian", E::CyrillicRussian, E::CyrillicUkrainian, "мэ Э", "ме Е", "ме Э");
    oneWay("э inside a word to Cyrillic IAST", E::CyrillicIASTRussian, E::IAST, "мэ", "me", "ме");
    // Ukrainian writes the aspiration with г; an х after a listed consonant is read as one and written back as г.
    oneWay("Ukrainian кх to IAST", E::CyrillicUkrainian, E::IAST, "кх КХ", "kh KH", "кг КГ");
    oneWay("Ukrainian кх to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "кх", "кх", "кг");
    oneWay("Ukrainian ґх to Russian", E::CyrillicUkrainian, E::CyrillicRussian, "ґх", "гх", "ґг");
    // HK capitals of plain letters are no HK letters: they are lower-cased and read as small.
    oneWay("HK capital plain letter", E::HK, E::IAST, "K", "k", "k");
}

// Every row of every table, alone or framed by plain letters, becomes the same row of each table of its kind and
// comes back; where the converter is one way only, the row states what comes back instead.
void TestConverterPageStatus::bothWays()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, back);

    const QString there = m_converter.convertText(text, Encoding(source), Encoding(target), false);
    COMPARE_TEXT(there, expected);
    COMPARE_TEXT(m_converter.convertText(there, Encoding(target), Encoding(source), false), back);
}

void TestConverterPageStatus::realVerse_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("text");
    // What the verse is in the target, where it is written out here; empty where only the way back is checked.
    QTest::addColumn<QString>("there");

    using E = Encoding;
    const std::map<int, const char *> names = {{E::Balaram, "Balaram"},
                                               {E::Velthius, "Velthius"},
                                               {E::IAST, "IAST"},
                                               {E::CyrillicRussian, "Cyrillic (Russian)"},
                                               {E::CyrillicUkrainian, "Cyrillic (Ukrainian)"},
                                               {E::CyrillicIASTRussian, "Cyrillic IAST"}};
    for (const int target : {E::Balaram, E::Velthius, E::CyrillicRussian, E::CyrillicUkrainian, E::CyrillicIASTRussian})
        QTest::addRow("IAST to %s", names.at(target)) << int(E::IAST) << target << g_verseIast
                                                      << (target == E::CyrillicRussian ? g_verseRussian : QString());
    QTest::newRow("IAST in small letters to HK") << int(E::IAST) << int(E::HK) << g_verseIast.toLower() << QString();
    for (const int target : {E::CyrillicUkrainian, E::IAST, E::CyrillicIASTRussian})
        QTest::addRow("Cyrillic (Russian) to %s", names.at(target))
            << int(E::CyrillicRussian) << target << g_verseRussian << (target == E::IAST ? g_verseIast : QString());
}

// Real verse goes to another encoding and comes back letter for letter.
void TestConverterPageStatus::realVerse()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, text);
    QFETCH(QString, there);

    const QString converted = m_converter.convertText(text, Encoding(source), Encoding(target), false);
    QVERIFY(converted != text);
    if (!there.isEmpty())
        COMPARE_TEXT(converted, there);
    COMPARE_TEXT(m_converter.convertText(converted, Encoding(target), Encoding(source), false), text);
}

void TestConverterPageStatus::realSentence_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Russian prose converts letter by letter like the terms in it: what no table holds (ь, ы, digits, dashes,
    // guillemets) stays, and towards Russian every е after a blank becomes э, so "его" comes back as "эго".
    const QString russian = QStringLiteral(
        "Во 2-й главе «Бхагавад-г\uF121т\uF101» К\uF115ш\uF111а учит Арджуну: его путь — карма-йога, а не бегство.");
    const QString ukrainian = QStringLiteral(
        "Во 2-й ґлаве «Бгаґавад-ґīтā» Кр\u0323шн\u0323а учіт Арджуну: еґо путь — карма-йоґа, а не беґство.");
    const QString russianBack = QStringLiteral(
        "Во 2-й главе «Бхагавад-г\uF121т\uF101» К\uF115ш\uF111а учит Арджуну: эго путь — карма-йога, а не бегство.");
    using E = Encoding;
    QTest::newRow("Russian to IAST")
        << int(E::CyrillicRussian) << int(E::IAST) << russian
        << "Vo 2-y glave «Bhagavad-gītā» Kṛṣṇa ucit Arjunu: ego putь — karma-yoga, a ne begstvo.";
    QTest::newRow("Russian to Ukrainian")
        << int(E::CyrillicRussian) << int(E::CyrillicUkrainian) << russian << ukrainian;
    QTest::newRow("Ukrainian to Russian")
        << int(E::CyrillicUkrainian) << int(E::CyrillicRussian) << ukrainian << russianBack;
    QTest::newRow("Russian to Cyrillic IAST")
        << int(E::CyrillicRussian) << int(E::CyrillicIASTRussian) << russian
        << QStringLiteral("Во 2-й главе «Бхагавад-ги\u0304та\u0304» Кр\u0323ш\u0323н\u0323а учит Арджуну: эго путь — "
                          "карма-йога, а не бегство.");
    // Russian with the terms in IAST: only the terms convert.
    QTest::newRow("IAST terms in Russian to Russian")
        << int(E::IAST) << int(E::CyrillicRussian)
        << "Во 2-й главе «Bhagavad-gītā» Kṛṣṇa учит Arjunu: его путь — karma-yoga, а не бегство." << russianBack;
}

// A real Russian sentence with Sanskrit terms, converted as worked out by hand.
void TestConverterPageStatus::realSentence()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    COMPARE_TEXT(m_converter.convertText(text, Encoding(source), Encoding(target), false), expected);
}

// Tables of different lengths are refused with a warning and a translated text, and no pass runs.
void TestConverterPageStatus::unequalTablesAreRefused()
{
    const std::vector<QString> &iast = m_converter.getEncoding(Encoding::IAST);
    QTest::ignoreMessage(QtWarningMsg, "ERROR 0x58524698");
    COMPARE_TEXT(m_converter.convert(QStringLiteral("Ja"), iast, m_converter.getRomanEncoding(Encoding::Balaram),
                                     Encoding::IAST, Encoding::CyrillicRussian, false),
                 ConverterPageStatus::tr("Преобразование не поддерживается"));
}

// The converter page state is made from QML, is of the converter's kind and names its tab at every load.
void TestConverterPageStatus::pageState()
{
    ProgramEntry::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Kestrova 1.0\nConverterPageStatus {}", QUrl());
    std::unique_ptr<QObject> made(component.create());
    QVERIFY2(made, qPrintable(component.errorString()));
    auto *status = qobject_cast<ConverterPageStatus *>(made.get());
    QVERIFY(status);
    QCOMPARE(status->type(), UrlCreator::Converter);
    QCOMPARE(int(status->type()), 13);
    QCOMPARE(made->property("type").toInt(), 13);
    QCOMPARE(status->tabTitle(), QString());

    QSignalSpy titled(status, &PageStatus::tabTitleChanged);
    status->initializePage();
    QCOMPARE(status->tabTitle(), QStringLiteral("Конвертер"));
    QCOMPARE(titled.size(), 1);
    status->initializePage();
    QCOMPARE(titled.size(), 1);
}

KESTROVA_TEST_MAIN(TestConverterPageStatus)

#include "tst_converterpagestatus.moc"
