import QtQuick
import Kestrova

// The results of a text search over the favourites: the favourites page's logic over the search page state.
FavoritesLogic {
    statusComponent: Component {
        FavoritesSearchPageStatus {}
    }
}
