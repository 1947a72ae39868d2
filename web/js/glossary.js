// Glossary results page: a category whose glossaries are all hidden is hidden itself.

function glossarySearchProcessHiddenElements() {
    const content = getContentElement();
    if (!content)
        return;
    for (const category of content.getElementsByClassName("glossary-category")) {
        let anyVisible = false;
        for (const glossary of category.getElementsByClassName("glossary-glossary")) {
            if (!glossary.classList.contains("hide")) {
                anyVisible = true;
                break;
            }
        }
        category.classList.toggle("hide", !anyVisible);
    }
}
