// The converter page, compared byte for byte with the document its script and style sheet rely on; and the
// page with its script in a real web page, talking to a stand-in of the tab's channel.

#include "common/TestMain.h"

#include "ResourcePage.h"

#include "app/ApplicationServices.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTranslator>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <functional>
#include <optional>

using KC = KestrovaConstants;

namespace {

// The document as the converter's script and the style sheet expect it, its translated texts passed through t.
QByteArray document(const QByteArray &body, const QByteArray &pageClass,
                    const std::function<QByteArray(const char *)> &t)
{
    return "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
           "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
           "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n"
           "  <script type=\"application/javascript\" src=\"/resource/web/js/qwebchannel.js\"></script>\n"
           "  <script type=\"application/javascript\" src=\"/resource/web/js/myscript.js\"></script>\n"
           "  <script type=\"application/javascript\" src=\"/resource/web/js/converter.js\"></script></head>\n"
           + body + "<div id=\"page\" class=\"invisible content-inner " + pageClass
           + "\">\n<div id=\"content\">\n<div class=\"converter-page\"><div class=\"converter-title\">" + t("Конвертер")
           + "</div><div class=\"converter-intro\">" + t("Введите текст в поле или ")
           + "<a href=\"\" onclick=\"return converterInsertFromClipboard()\">" + t(" вставьте из буфера обмена")
           + "</a></div><textarea id=\"textSource\" class=\"converter-text-area\" oninput=\"converterConvert()\">"
             "</textarea><div class=\"flex converter-bottom-margin\"><select id=\"comboBoxSource\" "
             "class=\"converter-combobox\" onchange=\"converterConvert()\">"
             "<option value=\"4\">"
           + t("IAST") + "</option><option value=\"1\">" + t("Balaram") + "</option><option value=\"2\">"
           + t("Velthius") + "</option><option value=\"3\">" + t("HK") + "</option><option value=\"5\">"
           + t("Cyrillic (Russian)") + "</option><option value=\"7\">" + t("Cyrillic IAST (Russian)")
           + "</option><option value=\"6\">" + t("Cyrillic (Ukrainian)")
           + "</option></select><div class=\"converter-use-m\"><input id=\"checkBoxUseM\" type=\"checkbox\" "
             "onchange=\"converterConvert()\"><label for=\"checkBoxUseM\">"
           + t("Использовать \"ṃ\"")
           + "</label></div></div><div class=\"converter-output\"><textarea id=\"textResult\" "
             "class=\"converter-text-area\" readonly=\"readonly\"></textarea></div><div class=\"flex\"><select "
             "id=\"comboBoxTarget\" class=\"converter-combobox\" onchange=\"converterConvert()\">"
             "<option value=\"5\">"
           + t("Cyrillic (Russian)") + "</option><option value=\"7\">" + t("Cyrillic IAST (Russian)")
           + "</option><option value=\"6\">" + t("Cyrillic (Ukrainian)") + "</option><option value=\"4\">" + t("IAST")
           + "</option><option value=\"1\">" + t("Balaram") + "</option><option value=\"3\">" + t("HK")
           + "</option><option value=\"2\">" + t("Velthius")
           + "</option></select><button class=\"button converter-copy-button\" type=\"button\" "
             "onclick=\"converterCopyText()\">"
           + t("Копировать текст") + "</button></div></div></div>\n</div>\n</body>\n</html>\n";
}

// Every text of the context wrapped in brackets: shows which texts go through the interface translation.
class BracketTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "HTMLCreator") != 0)
            return QString();
        return QStringLiteral("[") + QString::fromUtf8(sourceText) + QStringLiteral("]");
    }
    bool isEmpty() const override { return false; }
};

UrlCreatorImpl address(UrlCreator::QueryType kind, KC::Language language, int tabId)
{
    UrlCreatorImpl url;
    url.queryType = kind;
    url.setLanguage(language);
    url.tabId = tabId;
    return url;
}

} // namespace

// What the page's script reaches of the tab's channel: the conversion, answered with its arguments so that
// the page shows which it sent, and the clipboard text.
class ChannelStub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString clipboardText READ clipboardText WRITE setClipboardText NOTIFY clipboardTextChanged)

public:
    QStringList calls;

    QString clipboardText() const { return m_clipboardText; }
    void setClipboardText(const QString &text)
    {
        if (text == m_clipboardText)
            return;
        m_clipboardText = text;
        emit clipboardTextChanged();
    }

    Q_INVOKABLE QString convertText(const QString &text, const QString &source, const QString &target, bool useM)
    {
        const QString call = text + QLatin1Char('|') + source + QLatin1Char('|') + target + QLatin1Char('|')
                             + (useM ? QStringLiteral("m") : QStringLiteral("-"));
        calls.append(call);
        return QStringLiteral("<") + call + QStringLiteral(">");
    }

signals:
    void clipboardTextChanged();

private:
    QString m_clipboardText;
};

class TestConverterPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wholeDocument_data();
    void wholeDocument();
    void scriptConvertsThroughTheChannel();

private:
    QVariant evaluate(const QString &script);

    kestrova::test::SchemeHandler *m_handler = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    kestrova::test::ConsolePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    ChannelStub m_stub;
};

void TestConverterPage::initTestCase()
{
    ApplicationServices::setZoomFactor(1.0);
    ApplicationServices::setColorMode(KC::Light);

    // A page as the web view host makes it: the channel's client and the common script injected before the
    // markup, and the tab's channel object under its name.
    const kestrova::test::ResourcePage web = kestrova::test::makeResourcePage(this);
    QVERIFY(web.page);
    m_handler = web.handler;
    m_profile = web.profile;
    m_page = web.page;
    m_channel = web.channel;
    m_channel->registerObject(QStringLiteral("tabWebChannel"), &m_stub);
}

void TestConverterPage::cleanupTestCase()
{
    delete m_page;
    m_page = nullptr;
}

QVariant TestConverterPage::evaluate(const QString &script)
{
    std::optional<QVariant> answer;
    m_page->runJavaScript(script, [&answer](const QVariant &result) { answer = result; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000); }();
    return answer.value_or(QVariant());
}

void TestConverterPage::wholeDocument_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<int>("colorMode");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("pageClass");

    const int converter = UrlCreator::Converter;
    // The address is not read: these all give the same document.
    QTest::newRow("converter address") << converter << int(KC::Russian) << 0 << int(KC::Light) << 1.0 << false
                                       << QByteArray("<body>\n") << QByteArray("light");
    QTest::newRow("another language and a tab") << converter << int(KC::Sanskrit) << 7 << int(KC::Light) << 1.0
                                                << false << QByteArray("<body>\n") << QByteArray("light");
    QTest::newRow("another page kind") << int(UrlCreator::OpenAuthor) << int(KC::English) << 2 << int(KC::Light)
                                       << 1.0 << false << QByteArray("<body>\n") << QByteArray("light");
    QTest::newRow("empty address") << int(UrlCreator::InvalidQuery) << int(KC::InvalidLanguage) << 0
                                   << int(KC::Light) << 1.0 << false << QByteArray("<body>\n") << QByteArray("light");
    // What the frame takes from the application.
    QTest::newRow("dark mode, zoomed") << converter << int(KC::Russian) << 0 << int(KC::Dark) << 1.25 << false
                                       << QByteArray("<body style=\"zoom: 1.250000;\">\n") << QByteArray("dark");
    QTest::newRow("mixed mode") << converter << int(KC::Russian) << 0 << int(KC::Mixed) << 1.0 << false
                                << QByteArray("<body>\n") << QByteArray("mixed");
    QTest::newRow("every text through the interface translation")
        << converter << int(KC::Russian) << 0 << int(KC::Light) << 1.0 << true << QByteArray("<body>\n")
        << QByteArray("light");
}

void TestConverterPage::wholeDocument()
{
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(int, tabId);
    QFETCH(int, colorMode);
    QFETCH(double, zoom);
    QFETCH(bool, translated);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, pageClass);

    const UrlCreatorImpl url = address(UrlCreator::QueryType(kind), KC::Language(language), tabId);
    ApplicationServices::setColorMode(colorMode);
    ApplicationServices::setZoomFactor(zoom);
    BracketTranslator translator;
    if (translated)
        QCoreApplication::installTranslator(&translator);
    const QByteArray page = HTMLCreator().getConverterPage(url);
    QCoreApplication::removeTranslator(&translator);
    ApplicationServices::setColorMode(KC::Light);
    ApplicationServices::setZoomFactor(1.0);

    const auto t = [translated](const char *text) {
        return translated ? "[" + QByteArray(text) + "]" : QByteArray(text);
    };
    const QByteArray expected = document(body, pageClass, t);
    if (page != expected) {
        qsizetype at = 0;
        while (at < page.size() && at < expected.size() && page.at(at) == expected.at(at))
            ++at;
        qWarning("first difference at byte %lld:\n got: %s\nwant: %s", qint64(at), page.mid(at, 160).constData(),
                 expected.mid(at, 160).constData());
    }
    QCOMPARE(page, expected);
    // The blank that ends the intro and the one that starts the link text both stay.
    QVERIFY(translated || page.contains("или <a href=\"\" onclick=\"return converterInsertFromClipboard()\"> вставьте"));
}

void TestConverterPage::scriptConvertsThroughTheChannel()
{
    m_handler->page = HTMLCreator().getConverterPage(address(UrlCreator::Converter, KC::Russian, 0));
    QSignalSpy loaded(m_page, &QWebEnginePage::loadFinished);
    QSignalSpy started(m_page, &QWebEnginePage::loadStarted);
    m_page->load(QUrl(QStringLiteral("kestrova://converter.ru/")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QVERIFY(loaded.first().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(QStringLiteral("g_tabWebChannel !== null")).toBool(), 30000);
    started.clear();
    m_page->errors.clear();

    // A fresh page: IAST to Cyrillic (Russian), the switch off, both areas empty.
    const QString state = QStringLiteral(
        "JSON.stringify(['textSource', 'comboBoxSource', 'comboBoxTarget', 'textResult'].map("
        "id => document.getElementById(id).value).concat([document.getElementById('checkBoxUseM').checked, "
        "document.getElementById('comboBoxSource').selectedOptions[0].text, "
        "document.getElementById('comboBoxTarget').selectedOptions[0].text]))");
    QCOMPARE(evaluate(state).toString(),
             QStringLiteral("[\"\",\"4\",\"5\",\"\",false,\"IAST\",\"Cyrillic (Russian)\"]"));

    // Each change of the text, a list or the switch converts again, with what the page holds then.
    struct Step
    {
        QString script;
        QString call;
    };
    const Step steps[] = {
        {QStringLiteral("const s = document.getElementById('textSource'); s.value = 'kṛṣṇa'; "
                        "s.dispatchEvent(new Event('input'))"),
         QStringLiteral("kṛṣṇa|4|5|-")},
        {QStringLiteral("const l = document.getElementById('comboBoxSource'); l.value = '6'; "
                        "l.dispatchEvent(new Event('change'))"),
         QStringLiteral("kṛṣṇa|6|5|-")},
        {QStringLiteral("const l = document.getElementById('comboBoxTarget'); l.value = '2'; "
                        "l.dispatchEvent(new Event('change'))"),
         QStringLiteral("kṛṣṇa|6|2|-")},
        {QStringLiteral("document.getElementById('checkBoxUseM').click()"), QStringLiteral("kṛṣṇa|6|2|m")},
    };
    for (const Step &step : steps) {
        const qsizetype before = m_stub.calls.size();
        QVERIFY(evaluate(QStringLiteral("(() => { %1; return true; })()").arg(step.script)).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_stub.calls.size(), before + 1, 30000);
        QCOMPARE(m_stub.calls.last(), step.call);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.getElementById('textResult').value")).toString(),
                                  QStringLiteral("<") + step.call + QStringLiteral(">"), 30000);
    }

    // The paste link takes the clipboard's text and converts it; the link itself is not followed.
    m_stub.setClipboardText(QStringLiteral("dharma"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("g_tabWebChannel.clipboardText")).toString(),
                              QStringLiteral("dharma"), 30000);
    QVERIFY(evaluate(QStringLiteral("window.notReloaded = true; "
                                    "document.querySelector('.converter-intro a').click(); true"))
                .toBool());
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.getElementById('textResult').value")).toString(),
                              QStringLiteral("<dharma|6|2|m>"), 30000);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('textSource').value")).toString(),
             QStringLiteral("dharma"));
    QCOMPARE(evaluate(QStringLiteral("window.notReloaded === true")).toBool(), true);
    QCOMPARE(started.size(), 0);

    // The copy button puts the result on the clipboard.
    QVERIFY(evaluate(QStringLiteral("document.querySelector('.converter-copy-button').click(); true")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(m_stub.clipboardText(), QStringLiteral("<dharma|6|2|m>"), 30000);

    QCOMPARE(m_page->errors, QStringList());
}

KESTROVA_WEB_PAGE_TEST_MAIN(TestConverterPage)

#include "tst_converterpage.moc"
