// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "FSDirectory.h"

#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <clocale>
#include <langinfo.h>
#include <locale>

namespace {

using Environment = QMap<QByteArray, QByteArray>;

// The environment the process was started with (setenv does not change what /proc shows).
Environment startEnvironment()
{
    Environment environment;
    QFile file(QStringLiteral("/proc/self/environ"));
    if (!file.open(QIODevice::ReadOnly))
        return environment;
    for (const QByteArray &entry : file.readAll().split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

Environment currentEnvironment()
{
    Environment environment;
    for (const char *name : {"LC_ALL", "LANG", "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME",
                             "LC_PAPER", "LC_CTYPE"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(name, qgetenv(name));
    }
    return environment;
}

// The locale a category gets from an environment: LC_ALL, else the category's own variable, else LANG.
QByteArray localeOf(const Environment &environment, const QByteArray &category)
{
    for (const QByteArray &name : {QByteArray("LC_ALL"), category, QByteArray("LANG")}) {
        if (!environment.value(name).isEmpty())
            return environment.value(name);
    }
    return "C";
}

bool isAvailable(const QByteArray &name)
{
    locale_t locale = newlocale(LC_ALL_MASK, name.constData(), locale_t(nullptr));
    if (locale)
        freelocale(locale);
    return locale != nullptr;
}

} // namespace

// Runs with a bare environment (CTest starts it under "env -i", alone and with a few locale variables): the
// test main must have switched the character type to UTF-8, or Lucene++ (through boost::filesystem) cannot
// create an index under a non-ASCII path, and must have left every other category as the user named it.
class TestUtf8Locale : public QObject
{
    Q_OBJECT

private slots:
    void indexUnderNonAsciiPath();
    void onlyTheCharacterTypeChanges();
};

void TestUtf8Locale::indexUnderNonAsciiPath()
{
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));

    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("Библиотека ātman/Index_2"));
    QVERIFY(QDir().mkpath(path));
    using namespace Lucene;
    try {
        const IndexWriterPtr writer = newLucene<IndexWriter>(
            FSDirectory::open(path.toStdWString()), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT), true,
            IndexWriter::MaxFieldLengthUNLIMITED);
        const DocumentPtr doc = newLucene<Document>();
        doc->add(newLucene<Field>(L"text", L"ёжик kṛṣṇa", Field::STORE_YES, Field::INDEX_ANALYZED));
        writer->addDocument(doc);
        writer->close();

        const IndexReaderPtr reader = IndexReader::open(FSDirectory::open(path.toStdWString()), true);
        QCOMPARE(reader->numDocs(), 1);
        reader->close();
    } catch (const LuceneException &e) {
        QFAIL(qPrintable(QString::fromStdWString(e.getError())));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestUtf8Locale::onlyTheCharacterTypeChanges()
{
    const Environment before = startEnvironment();
    const Environment now = currentEnvironment();
    QCOMPARE(localeOf(now, "LC_CTYPE"), QByteArray("C.UTF-8"));
    QVERIFY(now.value("LC_ALL").isEmpty());
    for (const char *category : {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_PAPER"}) {
        const QByteArray named = localeOf(before, category);
        // A locale the machine lacks was never in use: the C library had fallen back to "C" for it.
        QCOMPARE(localeOf(now, category), isAvailable(named) ? named : QByteArray("C"));
    }
    try {
        const std::locale environmentLocale("");
        Q_UNUSED(environmentLocale);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

KESTROVA_TEST_MAIN(TestUtf8Locale)
#include "tst_utf8locale.moc"
