/*
 * Checks the plain records behind favourites: the favourite with its two text positions, the
 * folder, and the sync entry with its action. The records are filled through setters and read
 * back, with attention to values that are easily confused, such as no text and empty text, or one
 * instant in two time zones. Actions are converted to and from QVariant as they would be for a
 * database column, and numbers outside the accepted range must raise an Exception. The last tests
 * fix the debug output of a position and its effect on the stream around it.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/SelectedPosition.h"

#include <QTimeZone>

// Lets the enum be used as a column type in actionToVariant_data().
Q_DECLARE_METATYPE(FavoriteSyncAction)

class TestFavoriteRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void optionalTexts_data();
    void optionalTexts();
    void positionsChangeInPlace();
    void timeOfChange_data();
    void timeOfChange();

    void actionFromVariant_data();
    void actionFromVariant();
    void actionToVariant_data();
    void actionToVariant();

    void debugForm_data();
    void debugForm();
    void debugStateIsRestored();
};

// A new record must be recognisable as unset: null uuids, time 0, and no value in the optional
// fields. The section code is a plain string, so its unset state is just empty, while slug and
// index are optional and have a separate state for none.
void TestFavoriteRecords::defaults()
{
    const Favorite favorite;
    QVERIFY(favorite.uuid().isNull());
    QVERIFY(favorite.folderUuid().isNull());
    QCOMPARE(favorite.bookId(), 0);
    QCOMPARE(favorite.language(), KestrovaConstants::InvalidLanguage);
    for (const SelectedPosition *p : {&favorite.startSelectedPosition(), &favorite.endSelectedPosition()}) {
        QCOMPARE(p->offset(), 0);
        QVERIFY(!p->sectionSlug().has_value());
        QVERIFY(!p->sectionIndex().has_value());
        QVERIFY(p->sectionCode().isEmpty());
    }
    QVERIFY(!favorite.title() && !favorite.note() && !favorite.favoriteText());
    QCOMPARE(favorite.timeOfChange(), 0);

    const FavoriteFolder folder;
    QVERIFY(folder.uuid().isNull() && folder.parentUuid().isNull());
    QVERIFY(folder.name().isEmpty());
    QCOMPARE(folder.timeOfChange(), 0);

    const FavoriteItemSync entry;
    QVERIFY(entry.itemUuid().isNull());
    QCOMPARE(entry.action(), FavoriteSyncAction::NoAction);
    const QUuid uuid = QUuid::createUuid();
    const FavoriteItemSync made(uuid, FavoriteSyncAction::Delete);
    QCOMPARE(made.itemUuid(), uuid);
    QCOMPARE(made.action(), FavoriteSyncAction::Delete);
}

// The member name serves both as row name and as the key by which optionalTexts() picks the setter
// and getter, so one test body covers the three fields.
void TestFavoriteRecords::optionalTexts_data()
{
    QTest::addColumn<QString>("member");
    for (const char *member : {"title", "note", "favoriteText"})
        QTest::newRow(member) << member;
}

// None and the empty text are different answers: the database stores NULL for one and '' for the other.
void TestFavoriteRecords::optionalTexts()
{
    QFETCH(QString, member);
    Favorite favorite;
    // Both lambdas treat a name other than title or note as favoriteText, so a new row needs a new
    // branch in each of them.
    auto set = [&](const std::optional<QString> &value) {
        if (member == QLatin1String("title"))
            favorite.setTitle(value);
        else if (member == QLatin1String("note"))
            favorite.setNote(value);
        else
            favorite.setFavoriteText(value);
    };
    auto get = [&]() {
        return member == QLatin1String("title") ? favorite.title()
            : member == QLatin1String("note")   ? favorite.note()
                                                : favorite.favoriteText();
    };

    set(QStringLiteral("Глава 2"));
    QCOMPARE(get().value_or(QString()), QStringLiteral("Глава 2"));
    set(QString(""));
    // The empty text must still count as a value. The steps run from text to empty to none on one
    // object, so the last one also shows that a stored value can be taken away again.
    QVERIFY(get().has_value());
    QVERIFY(get()->isEmpty());
    set(std::nullopt);
    QVERIFY(!get().has_value());
}

// The non-const accessors return references into the favourite, so a setter called on the result
// changes the favourite itself and no copy has to be put back.
void TestFavoriteRecords::positionsChangeInPlace()
{
    Favorite favorite;
    favorite.startSelectedPosition().setSectionCode(QStringLiteral("1.2"));
    favorite.startSelectedPosition().setOffset(17);
    // 2^40 has only zeros in its low 32 bits, so an index cut to 32 bits would come back as 0 and
    // fail the comparison below.
    favorite.endSelectedPosition().setSectionIndex(quint64(1) << 40);
    favorite.endSelectedPosition().setSectionSlug(QStringLiteral("glava-2"));

    const Favorite &view = favorite;
    QCOMPARE(view.startSelectedPosition().sectionCode(), QStringLiteral("1.2"));
    QCOMPARE(view.startSelectedPosition().offset(), 17);
    // The index was set on the end position only; the start must not have picked it up.
    QVERIFY(!view.startSelectedPosition().sectionIndex());
    QCOMPARE(view.endSelectedPosition().sectionIndex().value_or(0), quint64(1) << 40);
    QCOMPARE(view.endSelectedPosition().sectionSlug().value_or(QString()), QStringLiteral("glava-2"));

    // Setting a whole position replaces all of it: the code "1.2" set earlier is gone, because the
    // replacement had none.
    SelectedPosition replacement;
    replacement.setOffset(3);
    favorite.setStartSelectedPosition(replacement);
    QCOMPARE(view.startSelectedPosition().offset(), 3);
    QVERIFY(view.startSelectedPosition().sectionCode().isEmpty());
}

void TestFavoriteRecords::timeOfChange_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint64>("msecs");
    QTest::newRow("epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC) << qint64(0);
    QTest::newRow("UTC with milliseconds")
        << QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15, 250), Qt::UTC) << qint64(1709296215250);
    // The same instant written with an offset.
    QTest::newRow("offset +03:00")
        << QDateTime(QDate(2024, 3, 1), QTime(15, 30, 15, 250), QTimeZone(3 * 3600)) << qint64(1709296215250);
    QTest::newRow("before the epoch") << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC) << qint64(-1000);
}

void TestFavoriteRecords::timeOfChange()
{
    QFETCH(QDateTime, time);
    QFETCH(qint64, msecs);

    Favorite favorite;
    favorite.setTimeOfChange(time);
    QCOMPARE(favorite.timeOfChange(), msecs);
    // QDateTime compares instants, so this holds even though the returned time is local and the
    // row's time is not. The time spec therefore needs the separate check that follows.
    QCOMPARE(favorite.timeOfChangeToDateTime(), time);
    QCOMPARE(favorite.timeOfChangeToDateTime().timeSpec(), Qt::LocalTime);

    FavoriteFolder folder;
    folder.setTimeOfChange(time);
    QCOMPARE(folder.timeOfChange(), msecs);
    QCOMPARE(folder.timeOfChangeToDateTime().toMSecsSinceEpoch(), msecs);
    QCOMPARE(folder.timeOfChangeToDateTime().timeSpec(), Qt::LocalTime);
    // The setter also takes milliseconds directly, and they must be stored without rounding to
    // seconds.
    folder.setTimeOfChange(msecs + 1);
    QCOMPARE(folder.timeOfChange(), msecs + 1);
}

// An empty error marks a row that must succeed. In the failing rows the action column is a filler
// and is not compared.
void TestFavoriteRecords::actionFromVariant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("error");
    QTest::newRow("int 0") << QVariant(0) << 0 << QString();
    QTest::newRow("int 1") << QVariant(1) << 1 << QString();
    QTest::newRow("int 2") << QVariant(2) << 2 << QString();
    QTest::newRow("int 3") << QVariant(3) << 3 << QString();
    // Database drivers may return integers as 64-bit values, so the conversion cannot insist on
    // int.
    QTest::newRow("64-bit column value") << QVariant(qlonglong(2)) << 2 << QString();
    QTest::newRow("text that converts") << QVariant(QStringLiteral("1")) << 1 << QString();
    // -1 and 4 are the nearest numbers outside the accepted 0 to 3.
    QTest::newRow("-1") << QVariant(-1) << 0 << "ERROR 0xF4716749";
    QTest::newRow("4") << QVariant(4) << 0 << "ERROR 0xF4716749";
    // Beyond int: not cut down to 0 or 2.
    QTest::newRow("2^32") << QVariant(qlonglong(1) << 32) << 0 << "ERROR 0xF4716749";
    QTest::newRow("2^32 + 2") << QVariant((qlonglong(1) << 32) + 2) << 0 << "ERROR 0xF4716749";
    // The range check must also hold for text: 4294967298 is 2^32 + 2, and its low 32 bits alone
    // would pass as 2.
    QTest::newRow("2^32 + 2 as text") << QVariant(QStringLiteral("4294967298")) << 0 << "ERROR 0xF4716749";
    // From here on the value gives no number at all, which is reported with a different code from
    // a number out of range.
    QTest::newRow("uuid") << QVariant(QUuid::createUuid()) << 0 << "ERROR 0xF4716748";
    QTest::newRow("text that does not convert") << QVariant(QStringLiteral("upsert")) << 0 << "ERROR 0xF4716748";
    // An SQL NULL column comes back as an invalid variant.
    QTest::newRow("null") << QVariant() << 0 << "ERROR 0xF4716748";
}

void TestFavoriteRecords::actionFromVariant()
{
    QFETCH(QVariant, value);
    QFETCH(int, action);
    QFETCH(QString, error);
    if (error.isEmpty()) {
        QCOMPARE(int(FavoriteItemSync::actionFromVariant(value)), action);
        return;
    }
    try {
        FavoriteItemSync::actionFromVariant(value);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestFavoriteRecords::actionToVariant_data()
{
    QTest::addColumn<FavoriteSyncAction>("action");
    QTest::newRow("NoAction") << FavoriteSyncAction::NoAction;
    QTest::newRow("Upsert") << FavoriteSyncAction::Upsert;
    QTest::newRow("Delete") << FavoriteSyncAction::Delete;
}

void TestFavoriteRecords::actionToVariant()
{
    QFETCH(FavoriteSyncAction, action);
    FavoriteItemSync entry;
    entry.setItemUuid(QUuid::createUuid());
    entry.setAction(action);
    // The value goes back through actionFromVariant() below, so the two conversions must stay
    // inverse for each named action.
    const QVariant value = entry.actionToVariant();
    // Bound to an INTEGER column: an int, not an enum the driver would not know.
    QCOMPARE(value.metaType(), QMetaType::fromType<int>());
    QCOMPARE(FavoriteItemSync::actionFromVariant(value), action);
}

// The expected strings are raw literals, so quotes and backslashes stand in them just as they
// appear in the output.
void TestFavoriteRecords::debugForm_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("index"); // invalid for none
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no index") << "12" << QVariant() << 40 << R"(SelectedPosition(sectionCode="12", sectionIndex=null, offset=40))";
    QTest::newRow("index") << "1.2" << QVariant(quint64(7)) << 0 << R"(SelectedPosition(sectionCode="1.2", sectionIndex=7, offset=0))";
    // This index is 2^64 - 1 and would print as -1 if it passed through a signed type. The offset
    // is signed and does print as -1.
    QTest::newRow("largest index") << "x" << QVariant(std::numeric_limits<quint64>::max()) << -1
                                   << R"(SelectedPosition(sectionCode="x", sectionIndex=18446744073709551615, offset=-1))";
    // The code is shown as it is: neither escaped nor quoted again.
    QTest::newRow("quote and backslash") << R"(a"b\c)" << QVariant() << 1 << R"(SelectedPosition(sectionCode="a"b\c", sectionIndex=null, offset=1))";
    QTest::newRow("empty code") << "" << QVariant() << 0 << R"(SelectedPosition(sectionCode="", sectionIndex=null, offset=0))";
}

void TestFavoriteRecords::debugForm()
{
    QFETCH(QString, code);
    QFETCH(QVariant, index);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    SelectedPosition position;
    position.setSectionCode(code);
    // The slug is filled with a telltale text, so its appearance in the output would make the
    // comparison fail.
    position.setSectionSlug(QStringLiteral("slug-is-not-shown"));
    // An invalid variant means the index is never set, which is what the output shows as null.
    if (index.isValid())
        position.setSectionIndex(index.toULongLong());
    position.setOffset(offset);

    QString text;
    // The temporary QDebug ends with this statement and has written everything to the string by
    // the time it is compared.
    QDebug(&text) << position;
    // One space after it, as after any item.
    QCOMPARE(text, expected + QLatin1Char(' '));
}

// Printing a position needs other quoting and spacing than the default, and the caller's settings
// must return afterwards. So "after" is still quoted and set off by spaces.
void TestFavoriteRecords::debugStateIsRestored()
{
    SelectedPosition position;
    position.setSectionCode(QStringLiteral("3"));
    QString text;
    QDebug(&text) << QStringLiteral("before") << position << QStringLiteral("after");
    QCOMPARE(text, QStringLiteral(R"("before" SelectedPosition(sectionCode="3", sectionIndex=null, offset=0) "after" )"));

    text.clear();
    // Here the caller has turned spacing off, and it must stay off: no space follows the position,
    // while the "x" is quoted as usual.
    QDebug(&text).nospace() << position << QStringLiteral("x");
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would otherwise end it.
    QCOMPARE(text, QStringLiteral(R"*(SelectedPosition(sectionCode="3", sectionIndex=null, offset=0)"x")*"));
}

KESTROVA_TEST_MAIN(TestFavoriteRecords)
#include "tst_favoriterecords.moc"
