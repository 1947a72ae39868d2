#include "pages/HTMLCreator.h"

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"

#include <QCoreApplication>

#include <exception>

using KC = KestrovaConstants;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HTMLCreator", text);
}

// Titles, notes, marked texts and folder names are typed by the user, read from an exchange file or fetched
// from the account, so they are plain text: a "<" or "&" in them is a character, never markup. Library texts
// (book, section and author names, catalogue paths) are the library's own HTML and are written as stored.
QString userText(const QString &text)
{
    return text.toHtmlEscaped();
}

// Addresses and other values inside a double-quoted attribute.
QString attribute(const QString &value)
{
    return value.toHtmlEscaped();
}

// Russian has three forms after a number: 1, 21, 101 take one; 2-4, 22-24 another; 0, 5-20, 25-30 the third.
// An interface catalogue may translate the source text with forms of its own; without an entry for it the
// source text would come back with its single form for every count, so the Russian forms are chosen here.
QString countText(const char *source, int count)
{
    const QString translated = QCoreApplication::translate("HTMLCreator", source, nullptr, count);
    QString untranslated = QString::fromUtf8(source);
    untranslated.replace(QLatin1String("%n"), QString::number(count));
    if (translated != untranslated)
        return translated;
    const int lastTwo = count % 100;
    const int last = count % 10;
    const char *word = "элементов";
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1)
            word = "элемент";
        else if (last >= 2 && last <= 4)
            word = "элемента";
    }
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word);
}

// The card's excerpt of a long text. The text is cut while still plain, before it is escaped, so the limit
// counts the characters the user sees and a cut never falls inside a character reference. Nor does it split
// a surrogate pair, whose lone half would reach the page as a replacement character.
QString shortenText(const QString &text, int maxLength)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= maxLength)
        return trimmed;
    qsizetype length = maxLength;
    if (length > 0 && trimmed.at(length - 1).isHighSurrogate() && trimmed.at(length).isLowSurrogate())
        --length;
    return trimmed.left(length).trimmed() + QStringLiteral("...");
}

const QString c_menuImage = QStringLiteral("<img src=\"/resource/web/images/favorite-item-menu.svg\" width=\"16\" "
                                           "height=\"16\">");

QString menuButton(const QString &call)
{
    return QStringLiteral("<button type=\"button\" class=\"favorite-item-menu-button\" onclick=\"") + call
           + QStringLiteral("\">") + c_menuImage + QStringLiteral("</button>");
}

// The title of the page: the name of the book, section or folder the page shows; empty for any other page.
QString pageTitle(KestrovaDB &db, const FavoritesSearchSettings &settings)
{
    const auto &node = settings.showFavoritesPageSettings();
    if (!node || node->path.empty())
        return QString();
    const ParentHierarchyItem &item = node->path.back();
    const KC::Language language = settings.language;
    switch (item.type) {
    case KC::Book:
        return db.selectBookInfo(item.id.toInt(), language)->name;
    case KC::Section: {
        const auto [section, bookId] = db.selectBookSection(item.id.toString(), language);
        return db.selectBookInfo(bookId, language)->name + QStringLiteral("<br>") + section->name;
    }
    case KC::FavoriteFolder: {
        const QUuid uuid(item.id.toString());
        if (uuid.isNull())
            return QString();
        return userText(db.selectFavoriteFolder(uuid)->name());
    }
    default:
        return QString();
    }
}

} // namespace

QString HTMLCreator::getFavoriteFolderItemId(const QUuid &uuid)
{
    return QStringLiteral("favoriteFolder-") + uuid.toString(QUuid::WithoutBraces);
}

QString HTMLCreator::getFavoriteItemId(const QUuid &uuid)
{
    return QStringLiteral("favorite-") + uuid.toString(QUuid::WithoutBraces);
}

QByteArray HTMLCreator::getFavoritesPage(const std::shared_ptr<const FavoritesSearchSettings> &settings) const
{
    QString title = pageTitle(*getDB(), *settings);
    if (title.isEmpty())
        title = tr("Избранное");

    QByteArray page;
    InitPageSetitngs frame;
    frame.scripts = {QByteArrayLiteral("favorites.js")};
    initPage(page, frame);

    page += "<div class=\"favorite-page-header\"><div class=\"favorite-page-title\">" + title.toUtf8()
            + "</div><div class=\"favorite-import-button-block\">";
    // A search lists favourites from many places: there is nothing of its own to export.
    if (!settings->searchByText()) {
        page += "<button type=\"button\" class=\"favorite-import-button\" "
                "onclick=\"g_tabWebChannel.favoriteExportClicked()\">"
                "<img src=\"/resource/web/images/favorite-export-icon.svg\" width=\"16\" height=\"16\">"
                + tr("Экспорт").toUtf8() + "</button>";
    }
    page += "<button type=\"button\" class=\"favorite-import-button\" "
            "onclick=\"g_tabWebChannel.favoriteImportClicked()\">"
            "<img src=\"/resource/web/images/favorite-import-icon.svg\" width=\"16\" height=\"16\">"
            + tr("Импорт").toUtf8() + "</button></div></div>";
    // The cards arrive later, one script call each, into whichever column is shorter.
    page += "<div class=\"favorite-content\"><div id=\"favorite-column-1\" class=\"favorite-column-left\"></div>"
            "<div id=\"favorite-column-2\" class=\"favorite-column-right\"></div></div>";

    endPage(page);
    return page;
}

QString HTMLCreator::getFavoritesItem(int tabId, const FavoritesFoundFolder &folder) const
{
    const QString uuid = folder.favoriteFolderUuid().toString(QUuid::WithoutBraces);
    QString html;
    html.reserve(10000);
    html += QStringLiteral("<div id=\"") + getFavoriteFolderItemId(folder.favoriteFolderUuid())
            + QStringLiteral("\" class=\"favorite-item\"><div class=\"favorite-item-ref-block\">"
                             "<a class=\"favorite-item-name\" href=\"")
            + attribute(folder.getUrl(tabId)) + QStringLiteral("\">") + userText(folder.name()) + QStringLiteral("</a>")
            + menuButton(QStringLiteral("g_tabWebChannel.favoriteFolderMenuClicked('%1')").arg(uuid))
            + QStringLiteral("</div><div class=\"favorite-item-text-block\">")
            + countText(QT_TRANSLATE_N_NOOP("HTMLCreator", "%n элемент"), folder.getNumberFavorites())
            + QStringLiteral("</div></div>");
    return html;
}

QString HTMLCreator::getFavoritesItem(int tabId, const FavoritesFoundBook &book) const
{
    QString html;
    html.reserve(10000);
    html += QStringLiteral("<div class=\"favorite-item\"><div><div class=\"favorite-item-ref-block\">"
                           "<a class=\"favorite-item-name\" href=\"")
            + attribute(book.getUrl(tabId)) + QStringLiteral("\">") + book.getBookName() + QStringLiteral("</a>")
            + menuButton(QStringLiteral("g_tabWebChannel.favoriteBookMenuClicked(%1)").arg(book.bookId()))
            + QStringLiteral("</div><div class=\"favorite-item-text\">") + book.getAuthorSpiritalName()
            + QStringLiteral("</div></div><div class=\"favorite-item-text-block\">")
            + countText(QT_TRANSLATE_N_NOOP("HTMLCreator", "%n элемента"), book.getNumberFavorites())
            + QStringLiteral("</div></div>");
    return html;
}

QString HTMLCreator::getFavoritesItem(int tabId, const FoundFavorite &favorite) const
{
    const QString errorMark = QStringLiteral("<span class=\"favorite-error\">") + tr("Повреждено")
                              + QStringLiteral("</span>");
    const QUuid &uuid = favorite.favoriteUuid();

    // A favourite whose place in the library is lost (a missing section code, a book no longer held) is still
    // shown, so that the user can move or delete it; its path line says it is damaged.
    QString link;
    QString path;
    if (!favorite.favorite()->startSelectedPosition().sectionCode().isEmpty()) {
        try {
            link = favorite.getUrl(tabId);
            path = favorite.getReadablePath();
        } catch (const std::exception &error) {
            qWarning("HTMLCreator::getFavoritesItem: favorite(%s). error: %s", qUtf8Printable(uuid.toString()),
                     error.what());
            path = errorMark;
        }
    } else {
        qDebug("HTMLCreator::getFavoritesItem: favorite(%s) section code is empty", qUtf8Printable(uuid.toString()));
    }
    if (path.isEmpty())
        path = errorMark;

    QString html;
    html.reserve(10000);
    html += QStringLiteral("<div id=\"") + getFavoriteItemId(uuid)
            + QStringLiteral("\" class=\"favorite-item\"><div class=\"favorite-item-ref-block\">"
                             "<a class=\"favorite-item-ref\" href=\"")
            + attribute(link) + QStringLiteral("\">") + userText(favorite.title().value_or(QString()))
            + QStringLiteral("</a>")
            + menuButton(QStringLiteral("g_tabWebChannel.favoriteItemMenuClicked('%1')")
                             .arg(uuid.toString(QUuid::WithoutBraces)))
            + QStringLiteral("</div><div class=\"favorite-item-path-block\">"
                             "<img src=\"/resource/web/images/IconsBook.svg\" width=\"16\" height=\"16\">"
                             "<span class=\"favorite-item-path\">")
            + path + QStringLiteral("</span></div><div class=\"favorite-item-text-block\">")
            + userText(shortenText(favorite.getFavoriteText().value_or(QString()), 800)) + QStringLiteral("</div>");
    const QString note = favorite.note().value_or(QString());
    if (!note.isEmpty()) {
        html += QStringLiteral("<div class=\"favorite-item-divider\"></div><div class=\"favorite-item-note\">"
                               "<div class=\"favorite-item-note-title\">")
                + tr("Заметка") + QStringLiteral("</div><div class=\"favorite-item-note-text\">")
                + userText(shortenText(note, 150)) + QStringLiteral("</div></div>");
    }
    html += QStringLiteral("</div>");
    return html;
}
