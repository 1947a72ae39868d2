// Transliteration converter page: the conversion itself runs in the program.

function converterElement(id) {
    const element = document.getElementById(id);
    if (!element)
        console.error("converter: element(" + id + ") not found");
    return element;
}

function converterConvert() {
    const source = converterElement("textSource");
    const sourceKind = converterElement("comboBoxSource");
    const targetKind = converterElement("comboBoxTarget");
    const useM = converterElement("checkBoxUseM");
    if (!source || !sourceKind || !targetKind || !useM)
        return;
    if (!g_tabWebChannel) {
        console.warn("converterConvert: no channel");
        return;
    }
    g_tabWebChannel.convertText(source.value, sourceKind.value, targetKind.value, useM.checked === true,
                                function (result) {
                                    const target = converterElement("textResult");
                                    if (target)
                                        target.value = result;
                                });
}

function converterInsertFromClipboard() {
    const source = converterElement("textSource");
    if (source && g_tabWebChannel) {
        source.value = g_tabWebChannel.clipboardText;
        converterConvert();
    }
    return false;
}

function converterCopyText() {
    const result = converterElement("textResult");
    if (result && g_tabWebChannel)
        g_tabWebChannel.clipboardText = result.value;
}
