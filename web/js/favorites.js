// Favourites page: cards go into two columns, each new one into the shorter column.

function getFavoritesColumn(number) {
    return document.getElementById("favorite-column-" + number);
}

function appendFavorite(html) {
    const first = getFavoritesColumn(1);
    const second = getFavoritesColumn(2);
    const card = htmlToElement(html);
    if (!first || !second || !card) {
        console.error("appendFavorite: columns not found");
        return;
    }
    const column = first.offsetHeight <= second.offsetHeight ? first : second;
    column.appendChild(card);
}

function replaceElement(id, html) {
    const element = document.getElementById(id);
    if (!element) {
        console.error("element(" + id + ") not found");
        return;
    }
    const card = htmlToElement(html);
    if (card)
        element.replaceWith(card);
}

function removeElement(id) {
    const element = document.getElementById(id);
    if (!element) {
        console.error("element(" + id + ") not found");
        return;
    }
    element.remove();
}

function removeElements(ids) {
    for (const id of ids)
        removeElement(id);
}
