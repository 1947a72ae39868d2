// Book cover page: the list of the work's other editions shows three entries until it is expanded.

function coverBookExpandBooks() {
    expandCollapseBookList(document, "cover-book-book-item", true);
}

function coverBookCollapseBooks() {
    expandCollapseBookList(document, "cover-book-book-item", false);
}
