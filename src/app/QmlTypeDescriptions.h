#pragma once

// What the QML tools (qmllint, the compiler of the QML files) need to know of the C++ types of the module
// "Kestrova". The program entry registers these types itself, in its own order (registerQmlTypes); the
// description below is read by the tools only: the registration code Qt would generate from it is not built,
// so no type is registered twice. A type added to registerQmlTypes gets its line here as well.

#include "app/DPCalculate.h"
#include "app/DebugHelper.h"
#include "app/IndexingProgressInfo.h"
#include "app/Initializer.h"
#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/KestrovaEvents.h"
#include "app/LocalFiles.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "app/SqlQueryModel.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "app/WindowGeometry.h"
#include "core/KestrovaConstants.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoriteLogic.h"
#include "favorites/FavoritesExporter.h"
#include "favorites/FavoritesImporter.h"
#include "favorites/FavoritesSyncManager.h"
#include "indexing/IndexWriterThread.h"
#include "models/BooksSearchResultsModel.h"
#include "models/CatalogAuthorsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogGlossariesModel.h"
#include "models/CatalogGlossariesNamesModel.h"
#include "models/CatalogNamesModel.h"
#include "models/CatalogTreeHelper.h"
#include "models/FavoritesByBooksModel.h"
#include "models/FavoritesCatalogModel.h"
#include "models/FavoritesDlgCatalogModel.h"
#include "models/FilterSearchThread.h"
#include "models/GlossarySearchResultsModel.h"
#include "models/SearchResultsModel.h"
#include "models/TreeViewProxyModel.h"
#include "pages/CatalogHelper.h"
#include "pages/UrlCreator.h"
#include "platform/AutoUpdater.h"
#include "platform/KestrovaWebViewHost.h"
#include "platform/PageView.h"
#include "platform/UpdateCompleter.h"
#include "search/AutocompletHelper.h"
#include "search/NumberOccurrencesHelper.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettingsCreator.h"
#include "tabs/ConverterPageStatus.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/SearchPageStatus.h"
#include "tabs/SimplePageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabWebChannel.h"
#include "tabs/WBWSearchPageStatus.h"
#include "update/DatabaseUpdater.h"

#include <QAbstractItemModel>
#include <QtQml/qqmlregistration.h>

namespace QmlTypeDescriptions {

// Qt 6.4 describes no type for the base of all item models; the program's models derive from it.
struct AbstractItemModelDescription
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

// Services the application object hands out and QML only reads: known to the tools, not by name.
struct TranslatorMngrDescription
{
    Q_GADGET
    QML_FOREIGN(TranslatorMngr)
    QML_ANONYMOUS
};

struct AutoUpdaterDescription
{
    Q_GADGET
    QML_FOREIGN(AutoUpdater)
    QML_ANONYMOUS
};

struct UpdateCompleterDescription
{
    Q_GADGET
    QML_FOREIGN(UpdateCompleter)
    QML_ANONYMOUS
};

// The account check after a sign-in; QML only asks whether one is under way.
struct InitializerDescription
{
    Q_GADGET
    QML_FOREIGN(Initializer)
    QML_ANONYMOUS
};

// The three singletons are instances of classes that also have a type of their own; a class of their own here
// keeps the two descriptions apart (one description per class name). Never instantiated.

struct KestrovaAppType
{
    Q_GADGET
    QML_FOREIGN(Kestrova)
    QML_NAMED_ELEMENT(KestrovaApp)
    QML_UNCREATABLE("Kestrova is uncreatable type")
};

class KestrovaSingleton : public Kestrova
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kestrova)
    QML_SINGLETON
};

class ConstantsSingleton : public KestrovaConstants
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Constants)
    QML_SINGLETON
};

class EventsSingleton : public KestrovaEvents
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Events)
    QML_SINGLETON
};

struct KestrovaConstantsType
{
    Q_GADGET
    QML_FOREIGN(KestrovaConstants)
    QML_NAMED_ELEMENT(KestrovaConstants)
    QML_UNCREATABLE("Error class uncreatable")
};

struct KestrovaEventsType
{
    Q_GADGET
    QML_FOREIGN(KestrovaEvents)
    QML_NAMED_ELEMENT(KestrovaEvents)
    QML_UNCREATABLE("Error class uncreatable")
};

struct DPCalculateType
{
    Q_GADGET
    QML_FOREIGN(DPCalculate)
    QML_NAMED_ELEMENT(DPCalculate)
    QML_ATTACHED(DPCalculateAttached)
};

struct LocationInfoType
{
    Q_GADGET
    QML_FOREIGN(LocationInfo)
    QML_NAMED_ELEMENT(LocationInfo)
    QML_UNCREATABLE("Error class uncreatable")
};

struct SettingsType
{
    Q_GADGET
    QML_FOREIGN(Settings)
    QML_NAMED_ELEMENT(Settings)
    QML_UNCREATABLE("Error class uncreatable")
};

struct KestrovaAPIType
{
    Q_GADGET
    QML_FOREIGN(KestrovaAPI)
    QML_NAMED_ELEMENT(KestrovaAPI)
    QML_UNCREATABLE("Error class uncreatable")
};

struct KestrovaAPIResultType
{
    Q_GADGET
    QML_FOREIGN(KestrovaAPIResult)
    QML_NAMED_ELEMENT(KestrovaAPIResult)
    QML_UNCREATABLE("Error class uncreatable")
};

struct UserObjectType
{
    Q_GADGET
    QML_FOREIGN(UserObject)
    QML_NAMED_ELEMENT(UserObject)
    QML_UNCREATABLE("Error class uncreatable")
};

struct IndexWriterThreadType
{
    Q_GADGET
    QML_FOREIGN(IndexWriterThread)
    QML_NAMED_ELEMENT(IndexWriterThread)
    QML_UNCREATABLE("Error class uncreatable")
};

struct WindowGeometryType
{
    Q_GADGET
    QML_FOREIGN(WindowGeometry)
    QML_NAMED_ELEMENT(WindowGeometry)
};

struct LocalFilesType
{
    Q_GADGET
    QML_FOREIGN(LocalFiles)
    QML_NAMED_ELEMENT(LocalFiles)
};

struct SqlQueryModelType
{
    Q_GADGET
    QML_FOREIGN(SqlQueryModel)
    QML_NAMED_ELEMENT(SqlQueryModel)
};

struct CatalogCategoriesModelType
{
    Q_GADGET
    QML_FOREIGN(CatalogCategoriesModel)
    QML_NAMED_ELEMENT(CatalogCategoriesModel)
};

struct CatalogAuthorsModelType
{
    Q_GADGET
    QML_FOREIGN(CatalogAuthorsModel)
    QML_NAMED_ELEMENT(CatalogAuthorsModel)
};

struct CatalogNamesModelType
{
    Q_GADGET
    QML_FOREIGN(CatalogNamesModel)
    QML_NAMED_ELEMENT(CatalogNamesModel)
};

struct CatalogGlossariesModelType
{
    Q_GADGET
    QML_FOREIGN(CatalogGlossariesModel)
    QML_NAMED_ELEMENT(CatalogGlossariesModel)
};

struct CatalogGlossariesNamesModelType
{
    Q_GADGET
    QML_FOREIGN(CatalogGlossariesNamesModel)
    QML_NAMED_ELEMENT(CatalogGlossariesNamesModel)
};

struct FavoritesByBooksModelType
{
    Q_GADGET
    QML_FOREIGN(FavoritesByBooksModel)
    QML_NAMED_ELEMENT(FavoritesByBooksModel)
};

struct FavoritesCatalogModelType
{
    Q_GADGET
    QML_FOREIGN(FavoritesCatalogModel)
    QML_NAMED_ELEMENT(FavoritesCatalogModel)
};

struct FavoritesDlgCatalogModelType
{
    Q_GADGET
    QML_FOREIGN(FavoritesDlgCatalogModel)
    QML_NAMED_ELEMENT(FavoritesDlgCatalogModel)
};

struct BooksSearchResultsModelType
{
    Q_GADGET
    QML_FOREIGN(BooksSearchResultsModel)
    QML_NAMED_ELEMENT(BooksSearchResultsModel)
};

struct GlossarySearchResultsModelType
{
    Q_GADGET
    QML_FOREIGN(GlossarySearchResultsModel)
    QML_NAMED_ELEMENT(GlossarySearchResultsModel)
};

struct FilterSearchThreadType
{
    Q_GADGET
    QML_FOREIGN(FilterSearchThread)
    QML_NAMED_ELEMENT(FilterSearchThread)
};

struct TreeViewProxyModelType
{
    Q_GADGET
    QML_FOREIGN(TreeViewProxyModel)
    QML_NAMED_ELEMENT(TreeViewProxyModel)
};

struct CatalogTreeHelperType
{
    Q_GADGET
    QML_FOREIGN(CatalogTreeHelper)
    QML_NAMED_ELEMENT(CatalogTreeHelper)
};

struct SearchSettingsCreatorType
{
    Q_GADGET
    QML_FOREIGN(SearchSettingsCreator)
    QML_NAMED_ELEMENT(SearchSettingsCreator)
};

struct AutocompletHelperType
{
    Q_GADGET
    QML_FOREIGN(AutocompletHelper)
    QML_NAMED_ELEMENT(AutocompletHelper)
};

struct NumberOccurrencesHelperType
{
    Q_GADGET
    QML_FOREIGN(NumberOccurrencesHelper)
    QML_NAMED_ELEMENT(NumberOccurrencesHelper)
};

struct DatabaseUpdaterType
{
    Q_GADGET
    QML_FOREIGN(DatabaseUpdater)
    QML_NAMED_ELEMENT(DatabaseUpdater)
};

struct IndexingProgressInfoType
{
    Q_GADGET
    QML_FOREIGN(IndexingProgressInfo)
    QML_NAMED_ELEMENT(IndexingProgressInfo)
    QML_UNCREATABLE("IndexingProgressInfo class uncreatable")
};

struct FavoriteHelperType
{
    Q_GADGET
    QML_FOREIGN(FavoriteHelper)
    QML_NAMED_ELEMENT(FavoriteHelper)
    QML_UNCREATABLE("FavoriteHelper class uncreatable")
};

struct FavoritesSyncManagerType
{
    Q_GADGET
    QML_FOREIGN(FavoritesSyncManager)
    QML_NAMED_ELEMENT(FavoritesSyncManager)
    QML_UNCREATABLE("FavoritesSyncManager class uncreatable")
};

struct FavoriteLogicType
{
    Q_GADGET
    QML_FOREIGN(FavoriteLogic)
    QML_NAMED_ELEMENT(FavoriteLogic)
    QML_UNCREATABLE("FavoriteLogic class uncreatable")
};

struct FavoritesImporterType
{
    Q_GADGET
    QML_FOREIGN(FavoritesImporter)
    QML_NAMED_ELEMENT(FavoritesImporter)
};

struct FavoritesExporterType
{
    Q_GADGET
    QML_FOREIGN(FavoritesExporter)
    QML_NAMED_ELEMENT(FavoritesExporter)
};

struct UrlCreatorType
{
    Q_GADGET
    QML_FOREIGN(UrlCreator)
    QML_NAMED_ELEMENT(UrlCreator)
    QML_UNCREATABLE("UrlCreator class uncreatable")
};

struct CatalogHelperType
{
    Q_GADGET
    QML_FOREIGN(CatalogHelper)
    QML_NAMED_ELEMENT(CatalogHelper)
};

struct TabStatusType
{
    Q_GADGET
    QML_FOREIGN(TabStatus)
    QML_NAMED_ELEMENT(TabStatus)
};

struct PageStatusType
{
    Q_GADGET
    QML_FOREIGN(PageStatus)
    QML_NAMED_ELEMENT(PageStatus)
};

struct NewTabStatusType
{
    Q_GADGET
    QML_FOREIGN(NewTabStatus)
    QML_NAMED_ELEMENT(NewTabStatus)
};

struct OpenAuthorStatusType
{
    Q_GADGET
    QML_FOREIGN(OpenAuthorStatus)
    QML_NAMED_ELEMENT(OpenAuthorStatus)
};

struct OpenBookCoverStatusType
{
    Q_GADGET
    QML_FOREIGN(OpenBookCoverStatus)
    QML_NAMED_ELEMENT(OpenBookCoverStatus)
};

struct OpenBookStatusType
{
    Q_GADGET
    QML_FOREIGN(OpenBookStatus)
    QML_NAMED_ELEMENT(OpenBookStatus)
};

struct GlossaryPageStatusType
{
    Q_GADGET
    QML_FOREIGN(GlossaryPageStatus)
    QML_NAMED_ELEMENT(GlossaryPageStatus)
};

struct FTSearchPageStatusType
{
    Q_GADGET
    QML_FOREIGN(FTSearchPageStatus)
    QML_NAMED_ELEMENT(FTSearchPageStatus)
};

struct WBWSearchPageStatusType
{
    Q_GADGET
    QML_FOREIGN(WBWSearchPageStatus)
    QML_NAMED_ELEMENT(WBWSearchPageStatus)
};

struct GlossarySearchPageStatusType
{
    Q_GADGET
    QML_FOREIGN(GlossarySearchPageStatus)
    QML_NAMED_ELEMENT(GlossarySearchPageStatus)
};

struct FavoritesPageStatusType
{
    Q_GADGET
    QML_FOREIGN(FavoritesPageStatus)
    QML_NAMED_ELEMENT(FavoritesPageStatus)
};

struct ConverterPageStatusType
{
    Q_GADGET
    QML_FOREIGN(ConverterPageStatus)
    QML_NAMED_ELEMENT(ConverterPageStatus)
};

struct FavoritesSearchPageStatusType
{
    Q_GADGET
    QML_FOREIGN(FavoritesSearchPageStatus)
    QML_NAMED_ELEMENT(FavoritesSearchPageStatus)
};

struct SearchInBookStatusType
{
    Q_GADGET
    QML_FOREIGN(SearchInBookStatus)
    QML_NAMED_ELEMENT(SearchInBookStatus)
};

// The bases the result pages and their trees share: QML reads a page or a tree's model through them whatever
// its kind, and never makes one.
struct SearchPageStatusType
{
    Q_GADGET
    QML_FOREIGN(SearchPageStatus)
    QML_NAMED_ELEMENT(SearchPageStatus)
    QML_UNCREATABLE("SearchPageStatus class uncreatable")
};

struct SearchResultsModelType
{
    Q_GADGET
    QML_FOREIGN(SearchResultsModel)
    QML_NAMED_ELEMENT(SearchResultsModel)
    QML_UNCREATABLE("SearchResultsModel class uncreatable")
};

struct TabWebChannelType
{
    Q_GADGET
    QML_FOREIGN(TabWebChannel)
    QML_NAMED_ELEMENT(TabWebChannel)
    QML_UNCREATABLE("TabWebChannel class uncreatable")
};

struct SearchDataStorageType
{
    Q_GADGET
    QML_FOREIGN(SearchDataStorage)
    QML_NAMED_ELEMENT(SearchDataStorage)
    QML_UNCREATABLE("SearchDataStorage class uncreatable")
};

struct PageSearchDataType
{
    Q_GADGET
    QML_FOREIGN(PageSearchData)
    QML_NAMED_ELEMENT(PageSearchData)
    QML_UNCREATABLE("PageSearchData class uncreatable")
};

struct DebugHelperType
{
    Q_GADGET
    QML_FOREIGN(DebugHelper)
    QML_NAMED_ELEMENT(DebugHelper)
    QML_UNCREATABLE("DebugHelper class uncreatable")
};

struct SearchResultsPointerType
{
    Q_GADGET
    QML_FOREIGN(SearchResultsPointer)
    QML_NAMED_ELEMENT(SearchResultsPointer)
    QML_UNCREATABLE("SearchResultsPointer class uncreatable")
};

struct KestrovaWebViewHostType
{
    Q_GADGET
    QML_FOREIGN(KestrovaWebViewHost)
    QML_NAMED_ELEMENT(KestrovaWebViewHost)
};

struct PageViewType
{
    Q_GADGET
    QML_FOREIGN(PageView)
    QML_NAMED_ELEMENT(PageView)
};

} // namespace QmlTypeDescriptions
