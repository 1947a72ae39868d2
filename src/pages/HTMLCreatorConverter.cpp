/*
 * Builds the static page of the text converter: a source field, a list of encodings on each side,
 * a checkbox, a read-only result field and a copy button. No text is converted here; the controls
 * call script functions on each input or change. Two constant tables supply the options, and one
 * template writes either of them into the select that the surrounding markup opens and closes.
 */
#include "pages/HTMLCreator.h"

#include <QCoreApplication>

namespace {

QByteArray tr(const char *text)
{
    return QCoreApplication::translate("HTMLCreator", text).toUtf8();
}

// The encodings by the numbers the converter reads back from the lists' values. The page only writes them
// and hands them over unchanged, so it keeps its own copy rather than reaching into the tab side.
enum Encoding {
    // These numbers end up in the option values, so they must agree with what the converter reads;
    // renumbering one here alone would select another encoding.
    Balaram = 1,
    Velthius = 2,
    HK = 3,
    IAST = 4,
    CyrillicRussian = 5,
    CyrillicUkrainian = 6,
    CyrillicIastRussian = 7,
};

// The text is the untranslated source: the tables are built at compile time, and appendOptions
// translates each entry when the page is written.
struct Option
{
    Encoding encoding;
    const char *text;
};

// No option is marked selected: a fresh page converts from the first source to the first target.
constexpr Option g_sourceOptions[] = {
    {IAST, QT_TRANSLATE_NOOP("HTMLCreator", "IAST")},
    {Balaram, QT_TRANSLATE_NOOP("HTMLCreator", "Balaram")},
    {Velthius, QT_TRANSLATE_NOOP("HTMLCreator", "Velthius")},
    {HK, QT_TRANSLATE_NOOP("HTMLCreator", "HK")},
    {CyrillicRussian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic (Russian)")},
    {CyrillicIastRussian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic IAST (Russian)")},
    {CyrillicUkrainian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic (Ukrainian)")},
};

// The same seven encodings as the source list in another order. As a browser preselects the first
// option, a fresh page converts from IAST to Cyrillic (Russian).
constexpr Option g_targetOptions[] = {
    {CyrillicRussian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic (Russian)")},
    {CyrillicIastRussian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic IAST (Russian)")},
    {CyrillicUkrainian, QT_TRANSLATE_NOOP("HTMLCreator", "Cyrillic (Ukrainian)")},
    {IAST, QT_TRANSLATE_NOOP("HTMLCreator", "IAST")},
    {Balaram, QT_TRANSLATE_NOOP("HTMLCreator", "Balaram")},
    {HK, QT_TRANSLATE_NOOP("HTMLCreator", "HK")},
    {Velthius, QT_TRANSLATE_NOOP("HTMLCreator", "Velthius")},
};

// N is deduced from the array, so a new table entry appears without other changes. The IAST entry
// becomes an option with value "4".
template <size_t N>
void appendOptions(QByteArray &page, const Option (&options)[N])
{
    for (const Option &option : options)
        page += "<option value=\"" + QByteArray::number(int(option.encoding)) + "\">" + tr(option.text) + "</option>";
}

} // namespace

QByteArray HTMLCreator::getConverterPage(const UrlCreatorImpl &) const
{
    QByteArray page;
    InitPageSetitngs settings;
    // The markup below calls converterConvert, converterInsertFromClipboard and converterCopyText
    // without defining them, so the page needs its script.
    settings.scripts = {QByteArrayLiteral("converter.js")};
    initPage(page, settings);
    openDivContent(page);
    // The "return" in the link's onclick matters: a false result stops the browser from following
    // the empty address, which would reload the page and lose the typed text.
    page += "<div class=\"converter-page\"><div class=\"converter-title\">" + tr("Конвертер")
            + "</div><div class=\"converter-intro\">" + tr("Введите текст в поле или ")
            + "<a href=\"\" onclick=\"return converterInsertFromClipboard()\">" + tr(" вставьте из буфера обмена")
            + "</a></div>"
              "<textarea id=\"textSource\" class=\"converter-text-area\" oninput=\"converterConvert()\"></textarea>"
              "<div class=\"flex converter-bottom-margin\">"
              "<select id=\"comboBoxSource\" class=\"converter-combobox\" onchange=\"converterConvert()\">";
    appendOptions(page, g_sourceOptions);
    page += "</select><div class=\"converter-use-m\">"
            "<input id=\"checkBoxUseM\" type=\"checkbox\" onchange=\"converterConvert()\">"
            "<label for=\"checkBoxUseM\">"
            + tr("Использовать \"ṃ\"")
            + "</label></div></div>"
              "<div class=\"converter-output\">"
              "<textarea id=\"textResult\" class=\"converter-text-area\" readonly=\"readonly\"></textarea></div>"
              "<div class=\"flex\">"
              "<select id=\"comboBoxTarget\" class=\"converter-combobox\" onchange=\"converterConvert()\">";
    appendOptions(page, g_targetOptions);
    page += "</select><button class=\"button converter-copy-button\" type=\"button\" onclick=\"converterCopyText()\">"
            + tr("Копировать текст") + "</button></div></div>";
    closeDivContent(page);
    endPage(page);
    return page;
}
