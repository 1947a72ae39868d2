/*
 * Checks that the exception keeps its text as UTF-8, whether built from a QString or from a char
 * pointer, and that the text survives cloning and a change of thread.
 */
#include "common/TestMain.h"

#include "core/Exception.h"

#include <QSemaphore>
#include <QtConcurrent>

#include <memory>

class TestException : public QObject
{
    Q_OBJECT

private slots:
    void whatGivesUtf8OfEitherForm_data();
    void whatGivesUtf8OfEitherForm();
    void whatKeepsItsPointer();
    void cloneAfterWhatKeepsTheText();
    void crossesAConcurrentFuture();
};

void TestException::whatGivesUtf8OfEitherForm_data()
{
    QTest::addColumn<bool>("fromQString");
    QTest::addColumn<QString>("text");
    QTest::newRow("tag from char*") << false << QStringLiteral("ERROR 0x74754335");
    QTest::newRow("tag with detail") << false << QStringLiteral("ERROR 0xB4794175: section slug is empty");
    QTest::newRow("cyrillic QString") << true << QStringLiteral("Приложение уже запущено!");
    QTest::newRow("iast QString") << true << QStringLiteral("Śrī Kṛṣṇa");
    QTest::newRow("empty") << true << QString();
}

void TestException::whatGivesUtf8OfEitherForm()
{
    QFETCH(bool, fromQString);
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    const Exception e = fromQString ? Exception(text) : Exception(utf8.constData());
    QCOMPARE(QByteArray(e.what()), utf8);
}

void TestException::whatKeepsItsPointer()
{
    const Exception e(QStringLiteral("Ошибка"));
    const char *first = e.what();
    QCOMPARE(e.what(), first);
}

void TestException::cloneAfterWhatKeepsTheText()
{
    // what() is called before clone() on purpose: the copy is then taken from an object whose text
    // has already been asked for. Both constructors are covered.
    for (const Exception &original : {Exception(QStringLiteral("Глоссарий")), Exception("Glossary not found!")}) {
        const QByteArray expected = original.what();
        // clone() hands over a new object that the caller must delete.
        const std::unique_ptr<Exception> copy(original.clone());
        QCOMPARE(QByteArray(copy->what()), expected);
    }
}

// Qt Concurrent stores a thrown QException through clone() and throws it again in the waiting
// thread. Catching it as Exception shows that its type is kept along with its text.
void TestException::crossesAConcurrentFuture()
{
    // The task signals that a pool thread has taken it, so the wait below cannot run it itself.
    QSemaphore started;
    QFuture<void> future = QtConcurrent::run([&started] {
        started.release();
        throw Exception(QStringLiteral("ids is empty"));
    });
    started.acquire();
    try {
        future.waitForFinished();
        QFAIL("the exception did not reach the waiting thread");
    } catch (const Exception &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("ids is empty"));
    }
}

KESTROVA_TEST_MAIN(TestException)
#include "tst_exception.moc"
