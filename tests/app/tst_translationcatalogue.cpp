/*
 * Runs lupdate over the program's sources into a temporary copy of the English catalogue and looks
 * for faults in the result. initTestCase() does this once and parses the copy into a list of
 * messages, which the rows of englishCatalogue() then share. Each row names one kind of fault,
 * goes through the whole list and fails with the messages that have it. The catalogue in the
 * source tree is only read.
 */
#include "common/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// One message of a catalogue as lupdate left it.
struct CatalogueMessage
{
    // Taken from the name element of the enclosing context, which stands once ahead of all its
    // messages.
    QString context;
    QString source;
    QString state;              // the translation's type: empty when finished, "unfinished", "vanished", "obsolete"
    QStringList translations;   // one text, or one per plural form
};

// Reads the file as a stream and adds a message when its end tag comes. A file that cannot be
// opened gives an empty list, which initTestCase() treats as a failure.
QList<CatalogueMessage> readCatalogue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<CatalogueMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    CatalogueMessage message;
    bool inTranslation = false;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"name") {
                // readElementText() also consumes the closing tag, so the end-element branch below
                // never sees a name or source element.
                context = xml.readElementText();
            } else if (name == u"message") {
                // Starting from a fresh value keeps the state and plural forms of the message
                // before from leaking into this one.
                message = CatalogueMessage{context, {}, {}, {}};
            } else if (name == u"source") {
                message.source = xml.readElementText();
            } else if (name == u"translation") {
                message.state = xml.attributes().value(QLatin1String("type")).toString();
                // The text is collected piece by piece because a translation may hold numerusform
                // children, and readElementText() reports an error on child elements by default.
                inTranslation = true;
                text.clear();
            } else if (name == u"numerusform") {
                // A plural message holds one text per form.
                message.translations.append(xml.readElementText());
            }
        } else if (xml.isCharacters() && inTranslation) {
            // In a plural message this also gathers the white space between the forms; it is
            // dropped at the end tag, because the forms are already in the list.
            text += xml.text();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"translation") {
                inTranslation = false;
                // A plain message always gets one entry, even an empty one, so a missing
                // translation shows up as an empty text and not as an empty list.
                if (message.translations.isEmpty())
                    message.translations.append(text);
            } else if (xml.name() == u"message") {
                messages.append(message);
            }
        }
    }
    return messages;
}

// One indented line per message for the failure report. Both texts go into a single arg() call, so
// a %1 within a source text is not replaced.
QString named(const QList<CatalogueMessage> &messages)
{
    QStringList lines;
    for (const auto &message : messages)
        lines.append(QStringLiteral("  %1: \"%2\"").arg(message.context, message.source));
    return lines.join(u'\n');
}

} // namespace

// The English catalogue against the texts the program shows through qsTr and tr: lupdate reads src/ and qml/
// into a copy of the catalogue, and the copy must hold an English text for every one of them and nothing else.
class TestTranslationCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void englishCatalogue_data();
    void englishCatalogue();

private:
    QTemporaryDir m_dir;
    QList<CatalogueMessage> m_messages;
};

void TestTranslationCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString copy = m_dir.filePath(QStringLiteral("Kestrova_en.ts"));
    QVERIFY(QFile::copy(QStringLiteral(KESTROVA_SOURCE_DIR "/translations/Kestrova_en.ts"), copy));
    // QFile::copy() carries the permissions over, so a read-only source tree would give a copy
    // that lupdate cannot write.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    // The options of the build's translation target, on the sources it reads, into the copy only.
    QProcess lupdate;
    // Errors and normal output end up in one stream, so the failure message below shows both.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(KESTROVA_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-source-language"), QStringLiteral("ru_RU"),
                   QStringLiteral("-I"), QStringLiteral(KESTROVA_SOURCE_DIR "/src"),
                   QStringLiteral("@" KESTROVA_TEXT_SOURCES), QStringLiteral("-ts"), copy});
    // -1 waits without a time limit; the call still returns false when the program could not be
    // started.
    QVERIFY(lupdate.waitForFinished(-1));
    const QByteArray output = lupdate.readAll();
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0, output.constData());

    m_messages = readCatalogue(copy);
    // With no messages every row would find nothing wrong and pass, so an empty list has to stop
    // the test here.
    QVERIFY(!m_messages.isEmpty());
}

void TestTranslationCatalogue::englishCatalogue_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("every shown text has an English translation") << QStringLiteral("untranslated");
    QTest::newRow("no translation of a text the program no longer has") << QStringLiteral("obsolete");
    QTest::newRow("no translation left in Russian") << QStringLiteral("russian");
}

void TestTranslationCatalogue::englishCatalogue()
{
    QFETCH(QString, fault);
    // Being static, the expression is built once for all rows and can be used in the lambda below
    // without a capture.
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    QList<CatalogueMessage> found;
    for (const auto &message : std::as_const(m_messages)) {
        // Vanished and obsolete messages are the remaining states: texts lupdate no longer finds
        // in the sources. The other two faults skip them, so a stale message is reported by one
        // row only.
        const bool current = message.state.isEmpty() || message.state == u"unfinished";
        bool faulty = false;
        if (fault == u"untranslated") {
            // A message marked finished still counts as untranslated when one of its plural forms
            // is empty.
            faulty = current
                     && (message.state == u"unfinished"
                         || std::any_of(message.translations.cbegin(), message.translations.cend(),
                                        [](const QString &text) { return text.isEmpty(); }));
        } else if (fault == u"obsolete") {
            faulty = !current;
        } else {
            faulty = current
                     && std::any_of(message.translations.cbegin(), message.translations.cend(),
                                    [](const QString &text) { return text.contains(cyrillic); });
        }
        if (faulty)
            found.append(message);
    }
    QVERIFY2(found.isEmpty(),
             qPrintable(QStringLiteral("translations/Kestrova_en.ts, %1 (run the update_translations target, then "
                                       "translate):\n%2")
                            .arg(fault, named(found))));
}

KESTROVA_TEST_MAIN(TestTranslationCatalogue)

#include "tst_translationcatalogue.moc"
