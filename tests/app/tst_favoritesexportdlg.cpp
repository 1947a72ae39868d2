#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "ApplicationMain.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/TranslatorMngr.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "favorites/FavoritesImportData.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/TabStatus.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// Pictures of the dialog land beside those of the other tests, for people to look at.
QString artefactDir()
{
#ifdef KESTROVA_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artefacts"));
#endif
}

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// Markup in a folder or book name is the user's text, not formatting.
const QString g_folderName = QStringLiteral("<b>Чтение</b> & co");
const QString g_bookName = QStringLiteral("Шримад-Бхагаватам <i>1</i>");

} // namespace

// The favourites page state as the dialog asks it for names; remembers what it was asked. Its own calls hide
// those of the real one.
class PageStateStandIn : public FavoritesPageStatus
{
    Q_OBJECT

public:
    Q_INVOKABLE QString getFavoriteFolderName(const QString &favoriteFolderUuid)
    {
        asked << QStringLiteral("folder %1").arg(favoriteFolderUuid);
        return g_folderName;
    }
    Q_INVOKABLE QString getBookName(int bookId, KestrovaConstants::Language language)
    {
        asked << QStringLiteral("book %1 %2").arg(bookId).arg(int(language));
        return g_bookName;
    }

    QStringList asked;
};

// The current tab as the dialog reads it: its page state and the language of its page address. Its own
// members hide those of the real one.
class TabStandIn : public TabStatus
{
    Q_OBJECT
    Q_PROPERTY(QObject *pageStatus READ pageStatus CONSTANT)
    Q_PROPERTY(KestrovaConstants::Language pageLanguage READ pageLanguage CONSTANT)

public:
    QObject *pageStatus() { return &page; }
    KestrovaConstants::Language pageLanguage() const { return language; }

    PageStateStandIn page;
    KestrovaConstants::Language language = KC::Russian;
};

// The export dialog over the hand-made library (folders Чтение > Stihi ātman and Notes; five favourites):
// what it asks for each kind of export, the file it writes after "Да" and a chosen file, and that it writes
// nothing when the user stops or the selection fails.
class TestFavoritesExportDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void confirmedExportWritesTheSelection_data();
    void confirmedExportWritesTheSelection();
    void stoppingWritesNothing_data();
    void stoppingWritesNothing();
    void failedSelectionAsksNothing_data();
    void failedSelectionAsksNothing();

private:
    // The dialog asked for the element (type 0: everything), shown; null when it did not open.
    QQuickWindow *ask(int type, const QVariant &id);
    QQuickItem *child(const char *name) const { return m_dialog->findChild<QQuickItem *>(QLatin1String(name)); }
    QObject *fileDialog() const { return m_dialog->property("fileDialog").value<QObject *>(); }
    void click(const char *name);
    QStringList documents() const { return QDir(documentsDir()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<ThreadLibrary> m_library;
    LocationInfo *m_appLocations = nullptr;
    QPointer<QQuickWindow> m_dialog;
    TabStandIn m_tab;
};

void TestFavoritesExportDlg::initTestCase()
{
    ProgramEntry::registerQmlTypes(*app());
    app()->translatorMngr()->setLanguage(KC::Russian);
    // The library as after a sign-in, in place of the application object's own locations while the test runs.
    m_appLocations = ApplicationServices::locationInfo();
    m_library = std::make_unique<ThreadLibrary>();
    QVERIFY(QDir().mkpath(documentsDir()));

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QRect(40, 20, 900, 700), QmlScene::Wait::Exposed));
}

void TestFavoritesExportDlg::init()
{
    m_scene->warnings().clear();
    m_tab.page.asked.clear();
    m_dialog = m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/FavoritesExportDlg.qml")));
    QVERIFY(m_dialog);
    m_dialog->setProperty("tabStatus", QVariant::fromValue<QObject *>(&m_tab));
}

void TestFavoritesExportDlg::cleanup()
{
    delete m_dialog;
    for (const QString &name : documents())
        QFile::remove(QDir(documentsDir()).filePath(name));
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestFavoritesExportDlg::cleanupTestCase()
{
    m_scene.reset();
    m_library.reset();
    ApplicationServices::setLocationInfo(m_appLocations);
}

QQuickWindow *TestFavoritesExportDlg::ask(int type, const QVariant &id)
{
    if (type == 0)
        QMetaObject::invokeMethod(m_dialog, "exportAll");
    else
        QMetaObject::invokeMethod(m_dialog, "exportElement", Q_ARG(QVariant, type), Q_ARG(QVariant, id));
    if (!m_dialog->isVisible() || !QTest::qWaitForWindowExposed(m_dialog))
        return nullptr;
    return m_dialog;
}

void TestFavoritesExportDlg::click(const char *name)
{
    QQuickItem *button = child(name);
    QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
    QTest::mouseClick(m_dialog, Qt::LeftButton, {}, centreInWindow(button));
}

void TestFavoritesExportDlg::confirmedExportWritesTheSelection_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QList<QUuid>>("folders");
    QTest::addColumn<QList<QUuid>>("favorites");

    using namespace LibraryFixture;
    QTest::newRow("everything")
        << 0 << QVariant() << QStringLiteral("Вы хотите экспортировать всё избранное?")
        << QStringLiteral("Всего элементов: 8.") << QStringList()
        << QList<QUuid>{g_folderReading, g_folderVerses, g_folderNotes}
        << QList<QUuid>{g_favoriteReading, g_favoriteVersesRange, g_favoriteVersesGita, g_favoriteNotes,
                        g_favoriteLoose};
    // The folder itself stays behind: what lies in it lands at the top of the file.
    QTest::newRow("folder")
        << int(KC::FavoriteFolder) << QVariant(uuidText(g_folderReading))
        << QStringLiteral("Вы хотите экпортировать папку \"%1\"?").arg(g_folderName)
        << QStringLiteral("Всего элементов: 4.") << QStringList{QStringLiteral("folder ") + uuidText(g_folderReading)}
        << QList<QUuid>{g_folderVerses} << QList<QUuid>{g_favoriteReading, g_favoriteVersesRange, g_favoriteVersesGita};
    // Book 100 has favourites in Russian only; the page is Russian.
    QTest::newRow("book in the page's language")
        << int(KC::Book) << QVariant(g_bhagavatamBook)
        << QStringLiteral("Вы хотите экпортировать всё избранное из книги \"%1\"?").arg(g_bookName)
        << QStringLiteral("Всего элементов: 2.") << QStringList{QStringLiteral("book 100 %1").arg(int(KC::Russian))}
        << QList<QUuid>{} << QList<QUuid>{g_favoriteReading, g_favoriteVersesRange};
    QTest::newRow("one favourite")
        << int(KC::FavoriteItemId) << QVariant(uuidText(g_favoriteVersesGita))
        << QStringLiteral("Вы хотите экспортировать избранное?") << QString() << QStringList()
        << QList<QUuid>{} << QList<QUuid>{g_favoriteVersesGita};
}

// The question names what will be written and, except for one favourite, how many elements; "Да" offers the
// save dialog on the documents folder, and the file chosen there gets exactly the selection.
void TestFavoritesExportDlg::confirmedExportWritesTheSelection()
{
    QFETCH(int, type);
    QFETCH(QVariant, id);
    QFETCH(QString, question);
    QFETCH(QString, count);
    QFETCH(QStringList, asked);
    QFETCH(QList<QUuid>, folders);
    QFETCH(QList<QUuid>, favorites);

    QSignalSpy information(app(), &Kestrova::informationMessage);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVERIFY(ask(type, id));
    QCOMPARE(m_tab.page.asked, asked);

    QCOMPARE(m_dialog->title(), QStringLiteral("Экспорт избранного"));
    QQuickItem *headline = child("headline");
    QQuickItem *body = child("body");
    QVERIFY(headline && body);
    QVERIFY(headline->isVisible());
    QCOMPARE(headline->property("text").toString(), question);
    QCOMPARE(body->isVisible(), !count.isEmpty());
    QCOMPARE(body->property("text").toString(), count);
    for (QQuickItem *label : {headline, body})
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(child("rejectButton")->property("text").toString(), QStringLiteral("Отмена"));
    QCOMPARE(child("acceptButton")->property("text").toString(), QStringLiteral("Да"));

    QVERIFY(QDir().mkpath(artefactDir()));
    const QImage picture = m_dialog->grabWindow();
    QVERIFY(!picture.isNull());
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString pictureName = QStringLiteral("favoritesexportdlg-%1.png").arg(tag);
    QVERIFY(picture.save(QDir(artefactDir()).absoluteFilePath(pictureName)));

    click("acceptButton");
    QObject *files = fileDialog();
    QVERIFY(files);
    QTRY_VERIFY(files->property("visible").toBool());
    QCOMPARE(files->property("title").toString(), QStringLiteral("Выберите файл для сохранения"));
    QCOMPARE(files->property("nameFilters").toStringList(), QStringList{QStringLiteral("Kestrova избранное (*.kbm)")});
    QCOMPARE(files->property("defaultSuffix").toString(), QStringLiteral("kbm"));
    QCOMPARE(files->property("currentFolder").toUrl(), QUrl::fromLocalFile(documentsDir()));
    QCOMPARE(files->property("selectedFile").toUrl(),
             QUrl::fromLocalFile(QDir(documentsDir()).filePath(QStringLiteral("kestrova-favourites.kbm"))));
    // Until a file is chosen the question stays and nothing is written.
    QVERIFY(m_dialog->isVisible());
    QVERIFY(documents().isEmpty());

    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("chosen.kbm"));
    // The reader types the whole path over the proposed name and presses Enter.
    auto *filesWindow = qobject_cast<QQuickWindow *>(files);
    QVERIFY(filesWindow);
    QQuickItem *nameField = kestrova::test::findItem(filesWindow->contentItem(), QStringLiteral("fileNameTextField"));
    QVERIFY(nameField);
    QTRY_VERIFY(nameField->hasActiveFocus());
    for (const QChar character : path)
        QTest::sendKeyEvent(QTest::Click, filesWindow, Qt::Key_unknown, QString(character), Qt::NoModifier);
    QTest::keyClick(filesWindow, Qt::Key_Return);
    QTRY_VERIFY(!filesWindow->isVisible());
    QTRY_VERIFY(!m_dialog->isVisible());
    QTRY_COMPARE(information.count(), 1);
    QCOMPARE(information.first().at(0).toString(), QStringLiteral("Экспорт завершён!"));
    QCOMPARE(information.first().at(1).toString(),
             QStringLiteral("Экспортировано элементов: %1").arg(folders.size() + favorites.size()));
    QCOMPARE(errors.count(), 0);

    const std::shared_ptr<FavoritesImportData> written = FavoritesImportData::load(path);
    QVERIFY(written);
    QList<QUuid> writtenFolders;
    for (const auto &folder : written->favoriteFolders())
        writtenFolders << folder->uuid();
    QList<QUuid> writtenFavorites;
    for (const auto &favorite : written->favorites())
        writtenFavorites << favorite->uuid();
    std::sort(writtenFolders.begin(), writtenFolders.end());
    std::sort(writtenFavorites.begin(), writtenFavorites.end());
    std::sort(folders.begin(), folders.end());
    std::sort(favorites.begin(), favorites.end());
    QCOMPARE(writtenFolders, folders);
    QCOMPARE(writtenFavorites, favorites);
    // Only the chosen file: not the proposed one.
    QVERIFY(documents().isEmpty());
}

void TestFavoritesExportDlg::stoppingWritesNothing_data()
{
    QTest::addColumn<bool>("chooseFirst");
    QTest::newRow("Отмена at the question") << false;
    QTest::newRow("file choice cancelled, then Отмена") << true;
}

// Stopping before a file is accepted leaves the disk as it was and tells nothing.
void TestFavoritesExportDlg::stoppingWritesNothing()
{
    QFETCH(bool, chooseFirst);

    QSignalSpy information(app(), &Kestrova::informationMessage);
    QVERIFY(ask(int(KC::FavoriteFolder), uuidText(LibraryFixture::g_folderReading)));
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    QSignalSpy rejected(m_dialog.data(), SIGNAL(rejected()));
    if (chooseFirst) {
        click("acceptButton");
        QObject *files = fileDialog();
        QTRY_VERIFY(files->property("visible").toBool());
        // Escape in the file dialog, where the keys are.
        auto *filesWindow = qobject_cast<QQuickWindow *>(files);
        QVERIFY(filesWindow);
        QTRY_VERIFY(filesWindow->activeFocusItem());
        QTest::keyClick(filesWindow, Qt::Key_Escape);
        QTRY_VERIFY(!files->property("visible").toBool());
        // Back at the question, which can still be answered.
        QVERIFY(m_dialog->isVisible());
    }
    click("rejectButton");
    QTRY_VERIFY(!m_dialog->isVisible());
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(documents().isEmpty());
    QCOMPARE(information.count(), 0);
}

void TestFavoritesExportDlg::failedSelectionAsksNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("error");

    QTest::newRow("folder, not a uuid")
        << int(KC::FavoriteFolder) << QVariant(QStringLiteral("Чтение")) << QStringLiteral("ERROR 0xF4571246");
    QTest::newRow("folder not in the library")
        << int(KC::FavoriteFolder) << QVariant(uuidText(QUuid::createUuid())) << QString();
    QTest::newRow("favourite not in the library")
        << int(KC::FavoriteItemId) << QVariant(uuidText(QUuid::createUuid())) << QString();
}

// A selection that fails has shown its error: the dialog asks no question and asks the page for no name.
void TestFavoritesExportDlg::failedSelectionAsksNothing()
{
    QFETCH(int, type);
    QFETCH(QVariant, id);
    QFETCH(QString, error);

    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVERIFY(!ask(type, id));
    QTRY_COMPARE(errors.count(), 1);
    if (!error.isEmpty())
        QCOMPARE(errors.first().at(1).toString(), error);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!fileDialog()->property("visible").toBool());
    QVERIFY(m_tab.page.asked.isEmpty());
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestFavoritesExportDlg>(argc, argv);
}

#include "tst_favoritesexportdlg.moc"
