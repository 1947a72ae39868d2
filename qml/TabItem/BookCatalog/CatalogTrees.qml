import QtQuick
import Kestrova

// The trees of every catalogue tab the panel offers, one seen at a time: the catalogue kind, its tab and, for
// the two favourites-by-books tabs, the language pick a tree.
Item {
    id: trees

    property TabStatus tabStatus: null
    // The tree the panel shows, the only one seen.
    property CatalogTree current: null

    readonly property int booksMode: 0
    readonly property int glossariesMode: 1
    readonly property int favoritesMode: 2

    // A tree was made; it is still to be read.
    signal treeLoaded()
    // The user opened what the filter found in a tree.
    signal foundElementEntered()

    function loaderOf(kind, tab, language) {
        if (kind === glossariesMode) {
            switch (tab) {
            case KestrovaConstants.Glossaries:
                return glossariesLoader
            case KestrovaConstants.GlossariesNames:
                return glossariesNamesLoader
            default:
                return null
            }
        }
        if (kind === favoritesMode) {
            switch (tab) {
            case KestrovaConstants.AllFavorites:
                return allFavoritesLoader
            case KestrovaConstants.FavoritesByBooks:
                return language === KestrovaConstants.English ? englishFavoritesLoader : russianFavoritesLoader
            default:
                return null
            }
        }
        if (kind !== booksMode)
            return null
        switch (tab) {
        case KestrovaConstants.Categories:
            return categoriesLoader
        case KestrovaConstants.Authors:
            return authorsLoader
        case KestrovaConstants.Names:
            return namesLoader
        default:
            return null
        }
    }

    function treeOf(kind, tab, language) {
        const loader = loaderOf(kind, tab, language)
        return loader ? loader.item : null
    }

    // The tree is made if it was not yet.
    function activate(kind, tab, language) {
        const loader = loaderOf(kind, tab, language)
        if (loader)
            loader.active = true
    }

    // call(tree) for every tree made so far.
    function forEachTree(call) {
        for (const loader of [categoriesLoader, authorsLoader, namesLoader, glossariesLoader, glossariesNamesLoader,
                              allFavoritesLoader, russianFavoritesLoader, englishFavoritesLoader]) {
            if (loader.item)
                call(loader.item)
        }
    }

    CatalogTreeLoader {
        id: categoriesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "categoriesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: CatalogCategoriesModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: authorsLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "authorsTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: CatalogAuthorsModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: namesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "namesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: CatalogNamesModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: glossariesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "glossariesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: CatalogGlossariesModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: glossariesNamesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "glossariesNamesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: CatalogGlossariesNamesModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: allFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "allFavoritesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: FavoritesCatalogModel {}
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: russianFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "russianFavoritesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: FavoritesByBooksModel {
                language: KestrovaConstants.Russian
            }
        }
        onLoaded: trees.treeLoaded()
    }

    CatalogTreeLoader {
        id: englishFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "englishFavoritesTree"
            tabStatus: trees.tabStatus
            onFoundElementEntered: trees.foundElementEntered()
            treeModel: FavoritesByBooksModel {
                language: KestrovaConstants.English
            }
        }
        onLoaded: trees.treeLoaded()
    }
}
