import QtQuick
import Kestrova

// The trees of every catalogue tab the panel offers, one seen at a time: the catalogue kind, its tab and, for
// the two favourites-by-books tabs, the language pick a tree. Each tree's catalogue is made inside it and handed
// to it by id: the catalogue property has the models' common C++ base as its type, which takes a model only
// through a binding.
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

    function loaderOf(kind, tab, language): Loader {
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

    function treeOf(kind, tab, language): var {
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
        for (var loader of [categoriesLoader, authorsLoader, namesLoader, glossariesLoader, glossariesNamesLoader,
                              // Qt 6.4's tool does not follow a for-of loop.
                              allFavoritesLoader, russianFavoritesLoader, englishFavoritesLoader]) { // qmllint disable compiler
            if (loader.item)
                call(loader.item)
        }
    }

    // A tree just made takes the panel's tab and tells the panel when the user opens what the filter found. Its
    // loader makes it in the loader's own file, so the tree is wired here rather than in its component.
    function adopt(tree: CatalogTree) {
        tree.tabStatus = Qt.binding(function() { return trees.tabStatus })
        tree.foundElementEntered.connect(trees.foundElementEntered)
        treeLoaded()
    }

    CatalogTreeLoader {
        id: categoriesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "categoriesTree"
            catalogModel: categoriesModel

            CatalogCategoriesModel {
                id: categoriesModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: authorsLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "authorsTree"
            catalogModel: authorsModel

            CatalogAuthorsModel {
                id: authorsModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: namesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "namesTree"
            catalogModel: namesModel

            CatalogNamesModel {
                id: namesModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: glossariesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "glossariesTree"
            catalogModel: glossariesModel

            CatalogGlossariesModel {
                id: glossariesModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: glossariesNamesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "glossariesNamesTree"
            catalogModel: glossariesNamesModel

            CatalogGlossariesNamesModel {
                id: glossariesNamesModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: allFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "allFavoritesTree"
            catalogModel: allFavoritesModel

            FavoritesCatalogModel {
                id: allFavoritesModel
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: russianFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "russianFavoritesTree"
            catalogModel: russianFavoritesModel

            FavoritesByBooksModel {
                id: russianFavoritesModel
                language: KestrovaConstants.Russian
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }

    CatalogTreeLoader {
        id: englishFavoritesLoader
        shownTree: trees.current
        sourceComponent: CatalogTree {
            objectName: "englishFavoritesTree"
            catalogModel: englishFavoritesModel

            FavoritesByBooksModel {
                id: englishFavoritesModel
                language: KestrovaConstants.English
            }
        }
        onLoaded: trees.adopt(item as CatalogTree)
    }
}
