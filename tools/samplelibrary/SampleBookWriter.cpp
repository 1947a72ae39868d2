#include "SampleBookWriter.h"

#include "SampleRandom.h"
#include "SampleSanskrit.h"
#include "SampleVocabulary.h"
#include "SampleZip.h"

#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <functional>
#include <map>

namespace {

using Section = SampleBookWriter::Section;
using Kind = SampleBookWriter::Section::Kind;

quint64 languageSalt(const QString &language)
{
    return language == QLatin1String("ru") ? 21 : language == QLatin1String("st") ? 22 : 20;
}

QString devanagariNumber(int number)
{
    QString text = QString::number(number);
    for (QChar &c : text)
        c = QChar(0x0966 + (c.unicode() - '0'));
    return text;
}

QString isbn(SampleRandom &random)
{
    QString digits = QStringLiteral("9785");
    for (int i = 0; i < 8; ++i)
        digits += QChar('0' + int(random.below(10)));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits.at(i).unicode() - '0') * (i % 2 ? 3 : 1);
    digits += QChar('0' + (10 - sum % 10) % 10);
    return digits.left(3) + QLatin1Char('-') + digits.mid(3, 1) + QLatin1Char('-') + digits.mid(4, 4) + QLatin1Char('-')
         + digits.mid(8, 4) + QLatin1Char('-') + digits.mid(12);
}

// Names of sections and their parts, per language.
QString sectionName(const Section &section, const QString &language)
{
    const bool ru = language == QLatin1String("ru");
    const bool st = language == QLatin1String("st");
    switch (section.kind) {
    case Kind::Preface:
        return ru ? QStringLiteral("Предисловие") : st ? QString::fromUtf8("Prastāvanā") : QStringLiteral("Preface");
    case Kind::Canto:
        return (ru ? QStringLiteral("Песнь %1") : st ? QStringLiteral("Skandhaḥ %1") : QStringLiteral("Canto %1")).arg(section.canto);
    case Kind::Chapter:
        return (ru ? QStringLiteral("Глава %1") : st ? QString::fromUtf8("Adhyāyaḥ %1") : QStringLiteral("Chapter %1")).arg(section.chapter);
    case Kind::ArticlePart:
        return (ru ? QStringLiteral("Часть %1") : st ? QString::fromUtf8("Bhāgaḥ %1") : QStringLiteral("Part %1")).arg(section.chapter);
    case Kind::ArticleLeaf:
        return (ru ? QStringLiteral("Раздел %1.%2") : st ? QString::fromUtf8("Khaṇḍaḥ %1.%2") : QStringLiteral("Section %1.%2"))
            .arg(section.chapter)
            .arg(section.verse);
    case Kind::Verse:
        break;
    }
    if (section.verseEnd > 0) {
        const QString range = QStringLiteral("%1–%2").arg(section.verse).arg(section.verseEnd);
        return (ru ? QStringLiteral("Тексты %1") : st ? QString::fromUtf8("Ślokāḥ %1") : QStringLiteral("Texts %1")).arg(range);
    }
    return (ru ? QStringLiteral("Текст %1") : st ? QString::fromUtf8("Ślokaḥ %1") : QStringLiteral("Text %1")).arg(section.verse);
}

// A verse: four quarters of Sanskrit words.
QStringList verseLines(SampleRandom &random)
{
    const SampleVocabulary &sanskrit = SampleVocabulary::forLanguage(QStringLiteral("st"));
    QStringList lines;
    for (int line = 0; line < 2; ++line) {
        QStringList words;
        const int count = random.range(6, 9);
        for (int i = 0; i < count; ++i)
            words.append(random.chance(0.02) ? random.pick(sanskrit.phrases()) : sanskrit.word(random));
        lines.append(words.join(QLatin1Char(' ')));
    }
    return lines;
}

// The word-by-word text of the verse words, mostly as "word — gloss; word — gloss", now and then in
// one of the other notations the reader accepts.
QString wordByWord(SampleRandom &random, const QStringList &verseWords, const QString &language)
{
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language == QLatin1String("st") ? QStringLiteral("en") : language);
    QStringList words;
    for (const QString &word : verseWords) {
        if (!words.contains(word))
            words.append(word);
        if (words.size() >= 12)
            break;
    }
    QStringList glosses;
    for (int i = 0; i < words.size(); ++i) {
        QStringList gloss;
        const int count = random.range(1, 3);
        for (int g = 0; g < count; ++g)
            gloss.append(vocabulary.commonWord(random));
        glosses.append(gloss.join(QLatin1Char(' ')));
    }
    const double roll = random.real();
    QStringList pairs;
    if (roll < 0.84 || words.size() < 2) {
        for (int i = 0; i < words.size(); ++i)
            pairs.append(words.at(i) + QString::fromUtf8(" — ") + glosses.at(i));
        return pairs.join(QStringLiteral("; "));
    }
    if (roll < 0.88) {
        for (int i = 0; i < words.size(); ++i)
            pairs.append(words.at(i) + QString::fromUtf8(" – ") + glosses.at(i));
        return pairs.join(QStringLiteral("; "));
    }
    if (roll < 0.91) {
        for (int i = 0; i < words.size(); ++i)
            pairs.append(words.at(i) + QLatin1Char('-') + glosses.at(i));
        return pairs.join(QStringLiteral("; "));
    }
    if (roll < 0.96) {
        for (int i = 0; i < words.size(); ++i)
            pairs.append(QLatin1Char('(') + words.at(i) + QString::fromUtf8(") — ") + glosses.at(i));
        return pairs.join(QStringLiteral(", "));
    }
    return words.first() + QString::fromUtf8(" — ") + glosses.first();
}

// Character references that the book reader decodes, sprinkled into prose.
QString decorate(SampleRandom &random, const QString &text, const QString &language)
{
    if (!random.chance(0.15))
        return text;
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    if (language == QLatin1String("ru"))
        return text + QStringLiteral(" &laquo;") + random.pick(vocabulary.phrases()) + QStringLiteral("&raquo;.");
    if (random.chance(0.5))
        return text + QStringLiteral(" &mdash; ") + random.pick(vocabulary.phrases()) + QLatin1Char('.');
    return text + QStringLiteral("&nbsp;&#8230;");
}

// "<p>...</p>" paragraphs of 120 to 900 characters until `budget` characters are written, so that
// the reader's cutting at "<p>" after 501 characters has work to do.
QStringList paragraphs(SampleRandom &random, const QString &language, const QStringList &names, int budget)
{
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    QStringList list;
    qsizetype length = 0;
    do {
        list.append(QStringLiteral("<p>") + decorate(random, vocabulary.paragraph(random, names, random.range(120, 900)), language)
                    + QStringLiteral("</p>"));
        length += list.last().size();
    } while (length < budget);
    return list;
}

class XmlOut
{
public:
    XmlOut() : m_buffer(&m_bytes), m_writer(&m_buffer)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer.writeStartDocument();
        m_writer.writeCharacters(QStringLiteral("\n"));
    }
    QXmlStreamWriter &writer() { return m_writer; }
    void start(const QString &name) { m_writer.writeStartElement(name); }
    void end(bool newline = false)
    {
        m_writer.writeEndElement();
        if (newline)
            m_writer.writeCharacters(QStringLiteral("\n"));
    }
    void text(const QString &name, const QString &value) { m_writer.writeTextElement(name, value); }
    void number(const QString &name, qint64 value) { m_writer.writeTextElement(name, QString::number(value)); }
    void rich(const QString &name, const QString &value)
    {
        m_writer.writeStartElement(name);
        m_writer.writeCDATA(value);
        m_writer.writeEndElement();
    }
    void list(const QString &name, const QList<int> &values)
    {
        m_writer.writeStartElement(name);
        for (int value : values)
            m_writer.writeTextElement(QStringLiteral("item"), QString::number(value));
        m_writer.writeEndElement();
    }
    QByteArray finish()
    {
        m_writer.writeEndDocument();
        m_buffer.close();
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QXmlStreamWriter m_writer;
};

} // namespace

SampleBookWriter::SampleBookWriter(const SampleCatalogue &catalogue, const SampleLibraryOptions &options)
    : m_options(options)
{
    for (const QString &language : SampleCatalogue::languages())
        m_names.insert(language, catalogue.recurringNames(language));
}

QList<SampleBookWriter::Section> SampleBookWriter::sections(const SampleBookPlan &plan)
{
    // Codes carry the book id in front: a section code is the key of its language's section table, so
    // it must differ between books.
    SampleRandom random(SampleRandom::derive(plan.seed, 1));
    const QString prefix = QString::number(plan.book.id);
    QList<Section> list;
    int counter = 1;
    auto open = [&](Section section, const QString &parentCode, int depth) {
        section.parentCode = parentCode;
        section.depth = depth;
        section.left = counter++;
        list.append(section);
        return int(list.size() - 1);
    };
    auto close = [&](int index) { list[index].right = counter++; };
    // Leaves of one chapter; the second leaf of the first chapter is always a range so every book has one.
    auto leaves = [&](const QString &parentCode, const QString &slugPrefix, int depth, int canto, int chapter, bool firstChapter) {
        const int count = random.range(plan.leafMin, plan.leafMax);
        int verse = 1;
        for (int leaf = 0; leaf < count; ++leaf) {
            Section section;
            section.canto = canto;
            section.chapter = chapter;
            section.verse = verse;
            if (plan.isArticle) {
                section.kind = Kind::ArticleLeaf;
                section.code = parentCode + QLatin1Char('.') + QString::number(verse);
                section.slug = slugPrefix + QStringLiteral("-section-%1").arg(verse);
                ++verse;
            } else {
                section.kind = Kind::Verse;
                const bool range = (firstChapter && leaf == 1) || random.chance(0.15);
                const int span = range ? random.range(2, 3) : 1;
                section.verseEnd = range ? verse + span - 1 : 0;
                const QString number = range ? QStringLiteral("%1-%2").arg(verse).arg(section.verseEnd) : QString::number(verse);
                section.code = parentCode + QLatin1Char('.') + number;
                section.slug = QStringLiteral("text-") + slugPrefix + QLatin1Char('-')
                             + (range ? QStringLiteral("%1-to-%2").arg(verse).arg(section.verseEnd) : QString::number(verse));
                verse += span;
            }
            close(open(section, parentCode, depth));
        }
    };

    if (plan.preface) {
        Section preface;
        preface.kind = Kind::Preface;
        preface.code = prefix + QStringLiteral(".0");
        preface.slug = QStringLiteral("preface");
        close(open(preface, QString(), 0));
    }
    for (int top = 1; top <= plan.topCount; ++top) {
        Section section;
        section.code = prefix + QLatin1Char('.') + QString::number(top);
        if (plan.threeLevels) {
            section.kind = Kind::Canto;
            section.canto = top;
            section.slug = QStringLiteral("canto-%1").arg(top);
            const int canto = open(section, QString(), 0);
            const int chapters = random.range(plan.middleMin, plan.middleMax);
            for (int chapterNumber = 1; chapterNumber <= chapters; ++chapterNumber) {
                Section chapter;
                chapter.kind = Kind::Chapter;
                chapter.canto = top;
                chapter.chapter = chapterNumber;
                chapter.code = section.code + QLatin1Char('.') + QString::number(chapterNumber);
                chapter.slug = QStringLiteral("canto-%1-chapter-%2").arg(top).arg(chapterNumber);
                const int chapterIndex = open(chapter, section.code, 1);
                leaves(chapter.code, QStringLiteral("%1-%2").arg(top).arg(chapterNumber), 2, top, chapterNumber,
                       top == 1 && chapterNumber == 1);
                close(chapterIndex);
            }
            close(canto);
        } else {
            section.kind = plan.isArticle ? Kind::ArticlePart : Kind::Chapter;
            section.chapter = top;
            section.slug = QStringLiteral("%1-%2").arg(plan.isArticle ? QStringLiteral("part") : QStringLiteral("chapter")).arg(top);
            const int chapter = open(section, QString(), 0);
            leaves(section.code, QString::number(top), 1, 0, top, top == 1);
            close(chapter);
        }
    }
    return list;
}

SampleBookResult SampleBookWriter::write(const SampleBookPlan &plan) const
{
    SampleBookResult result;
    result.bookId = plan.book.id;
    const QList<Section> tree = sections(plan);
    QList<SampleZip::Entry> entries;
    entries.append({QStringLiteral("base.xml"), baseXml(plan)});
    for (const QString &language : plan.book.languages) {
        qint64 characters = 0;
        entries.append({QStringLiteral("book_%1.xml").arg(language), bookXml(languageText(plan, language, tree), tree, characters)});
        result.sections.insert(language, int(tree.size()));
        result.characters.insert(language, characters);
    }
    result.archive = SampleZip::create(entries);
    return result;
}

QByteArray SampleBookWriter::baseXml(const SampleBookPlan &plan) const
{
    XmlOut xml;
    xml.start(QStringLiteral("data"));
    xml.number(QStringLiteral("id"), plan.book.id);
    xml.number(QStringLiteral("archi_book_id"), plan.archiBookId);
    xml.text(QStringLiteral("is_article"), plan.isArticle ? QStringLiteral("true") : QStringLiteral("false"));
    xml.text(QStringLiteral("slug"), plan.book.slug);
    xml.text(QStringLiteral("name"), plan.book.name);
    xml.text(QStringLiteral("cover"), m_options.baseUrl + plan.coverPath);
    xml.list(QStringLiteral("authors"), plan.authors);
    xml.list(QStringLiteral("commentators"), plan.commentators);
    xml.list(QStringLiteral("categories"), plan.categories);
    xml.writer().writeStartElement(QStringLiteral("languages"));
    for (const QString &language : plan.book.languages)
        xml.text(QStringLiteral("item"), language);
    xml.writer().writeEndElement();
    xml.list(QStringLiteral("related_books"), plan.relatedBooks);
    xml.list(QStringLiteral("other_publications"), plan.otherPublications);
    xml.end(true);
    return xml.finish();
}


// The random draws come in the order the book file is written in, so the archive stays what it was
// before the texts were kept apart from their XML.
SampleBookWriter::LanguageText SampleBookWriter::languageText(const SampleBookPlan &plan, const QString &language,
                                                              const QList<Section> &tree) const
{
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    const QStringList names = m_names.value(language);
    SampleRandom random(SampleRandom::derive(plan.seed, languageSalt(language)));
    LanguageText book;
    book.language = language;
    book.name = plan.names.value(language);
    if (plan.shortNames.contains(language))
        book.shortName = plan.shortNames.value(language);
    if (plan.coverPaths.contains(language))
        book.cover = m_options.baseUrl + plan.coverPaths.value(language);
    book.annotation = paragraphs(random, language, names, 300).join(QString());
    if (random.chance(0.25))
        book.searchMacrosSection = QStringLiteral("<p>") + vocabulary.sentence(random, names, 4, 8) + QStringLiteral("</p>");
    if (random.chance(0.8))
        book.isbn = isbn(random);
    book.parentTranslatorId = plan.parentTranslator.value(language);
    book.translatorId = plan.translator.value(language);
    book.editorId = plan.editor.value(language);
    book.publisherId = plan.publisher.value(language);
    book.publishingYear = random.range(1965, 2023);
    book.pagesCount = random.range(40, 1200);
    book.bookCopies = random.chance(0.3) ? 0 : random.range(1000, 50000);
    const int files = random.chance(0.5) ? random.range(1, 2) : 0;
    for (int f = 1; f <= files; ++f) {
        DownloadFile file;
        file.extension = f == 1 ? QStringLiteral("pdf") : QStringLiteral("epub");
        file.file = QStringLiteral("%1/storage/files/%2-%3.%4").arg(m_options.baseUrl).arg(plan.book.id).arg(language, file.extension);
        file.name = file.extension.toUpper();
        file.size = random.range(100000, 40000000);
        file.order = f;
        book.downloadFiles.append(file);
    }

    int leafCount = 0;
    for (const Section &section : tree) {
        if (section.kind == Kind::Verse || section.kind == Kind::ArticleLeaf)
            ++leafCount;
        book.sectionNames.append(sectionName(section, language));
        book.sectionTitles.append(section.kind == Kind::Verse ? QString() : vocabulary.title(random, random.range(2, 5)));
    }

    const int leafBudget = plan.targetCharacters / std::max(1, leafCount);
    // The first verse of a book carries every entity type, so that even a tiny library has them all.
    int showcase = -1;
    for (int i = 0; i < tree.size() && showcase < 0; ++i) {
        if (tree.at(i).kind == Kind::Verse)
            showcase = i;
    }
    auto one = [](const QString &text) { return QStringList{text}; };
    for (int i = 0; i < tree.size(); ++i) {
        const Section &section = tree.at(i);
        SampleRandom text(SampleRandom::derive(plan.seed, languageSalt(language), quint64(i)));
        QList<Entity> entities;
        switch (section.kind) {
        case Kind::Preface:
            entities.append({QStringLiteral("text"), paragraphs(text, language, names, 2 * leafBudget)});
            break;
        case Kind::Canto:
            if (text.chance(0.5))
                entities.append({QStringLiteral("unallocated"), paragraphs(text, language, names, 200)});
            break;
        case Kind::Chapter:
        case Kind::ArticlePart:
            entities.append({QStringLiteral("text"), paragraphs(text, language, names, std::max(200, leafBudget / 4))});
            break;
        case Kind::ArticleLeaf:
            entities.append({QStringLiteral("text"), paragraphs(text, language, names, leafBudget)});
            if (text.chance(0.2))
                entities.append({QStringLiteral("comment"), paragraphs(text, language, names, leafBudget / 4)});
            break;
        case Kind::Verse: {
            // The verse is the same in every language; only what explains it differs.
            SampleRandom verseRandom(SampleRandom::derive(plan.seed, 2, quint64(i)));
            QStringList iast;
            QStringList devanagari;
            QStringList words;
            const int last = section.verseEnd > 0 ? section.verseEnd : section.verse;
            for (int number = section.verse; number <= last; ++number) {
                const QStringList lines = verseLines(verseRandom);
                iast.append(lines.join(QStringLiteral("<br>")));
                devanagari.append(SampleSanskrit::toDevanagari(lines.at(0)) + QString::fromUtf8(" ।<br>")
                                  + SampleSanskrit::toDevanagari(lines.at(1)) + QString::fromUtf8(" ॥") + devanagariNumber(number)
                                  + QString::fromUtf8("॥"));
                for (const QString &line : lines)
                    words += line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            entities.append({QStringLiteral("sanskrit"), one(devanagari.join(QStringLiteral("<br><br>")))});
            entities.append({QStringLiteral("diacritic"), one(iast.join(QStringLiteral("<br><br>")))});
            entities.append({QStringLiteral("word-by-word"), one(wordByWord(text, words, language))});
            entities.append({QStringLiteral("literary"),
                             one(QStringLiteral("<p>") + vocabulary.paragraph(text, names, text.range(80, 300)) + QStringLiteral("</p>"))});
            const int commentBudget = std::max(300, leafBudget - 700);
            if (text.chance(0.25) || i == showcase) {
                entities.append({QStringLiteral("comment"), paragraphs(text, language, names, commentBudget / 2)});
                const QStringList quote = verseLines(text);
                entities.append({QStringLiteral("quote-sanskrit"), one(quote.join(QStringLiteral("<br>")))});
                entities.append({QStringLiteral("quote-sanskrit-translate"),
                                 one(QStringLiteral("<p>") + vocabulary.sentence(text, names, 8, 20) + QStringLiteral("</p>"))});
                entities.append({QStringLiteral("comment"), paragraphs(text, language, names, commentBudget / 2)});
            } else {
                entities.append({QStringLiteral("comment"), paragraphs(text, language, names, commentBudget)});
            }
            if (text.chance(0.1) || i == showcase)
                entities.append({QStringLiteral("comment-plus"), paragraphs(text, language, names, 300)});
            if (text.chance(0.05) || i == showcase)
                entities.append({QStringLiteral("unallocated"), paragraphs(text, language, names, 150)});
            break;
        }
        }
        book.texts.append({section.code, section.kind == Kind::Verse ? book.sectionNames.at(i) : book.sectionTitles.at(i),
                           entities});
    }
    return book;
}

QByteArray SampleBookWriter::bookXml(const LanguageText &book, const QList<Section> &tree, qint64 &characters)
{
    XmlOut xml;
    xml.start(QStringLiteral("data"));
    xml.writer().writeCharacters(QStringLiteral("\n"));

    xml.start(QStringLiteral("properties"));
    xml.text(QStringLiteral("name"), book.name);
    if (book.shortName)
        xml.text(QStringLiteral("short_name"), *book.shortName);
    xml.text(QStringLiteral("language"), book.language);
    if (book.cover)
        xml.text(QStringLiteral("cover"), *book.cover);
    xml.rich(QStringLiteral("annotation"), book.annotation);
    if (book.searchMacrosSection)
        xml.rich(QStringLiteral("search_macros_section"), *book.searchMacrosSection);
    if (book.isbn)
        xml.text(QStringLiteral("ISBN"), *book.isbn);
    xml.number(QStringLiteral("parent_translator_id"), book.parentTranslatorId);
    xml.number(QStringLiteral("translator_id"), book.translatorId);
    xml.number(QStringLiteral("editor_id"), book.editorId);
    xml.number(QStringLiteral("publisher_id"), book.publisherId);
    xml.number(QStringLiteral("publishing_year"), book.publishingYear);
    xml.number(QStringLiteral("pages_count"), book.pagesCount);
    xml.number(QStringLiteral("book_copies"), book.bookCopies);
    if (!book.downloadFiles.isEmpty()) {
        xml.start(QStringLiteral("download_files"));
        for (const DownloadFile &file : book.downloadFiles) {
            xml.start(QStringLiteral("file"));
            xml.text(QStringLiteral("file"), file.file);
            xml.text(QStringLiteral("name"), file.name);
            xml.text(QStringLiteral("extension"), file.extension);
            xml.number(QStringLiteral("size"), file.size);
            xml.number(QStringLiteral("order"), file.order);
            xml.end();
        }
        xml.end();
    }
    xml.end(true);

    xml.start(QStringLiteral("content"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    xml.start(QStringLiteral("sections"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    for (int i = 0; i < tree.size(); ++i) {
        const Section &section = tree.at(i);
        xml.start(QStringLiteral("section"));
        xml.text(QStringLiteral("code"), section.code);
        if (!section.parentCode.isEmpty())
            xml.text(QStringLiteral("parent_code"), section.parentCode);
        xml.number(QStringLiteral("left"), section.left);
        xml.number(QStringLiteral("right"), section.right);
        xml.number(QStringLiteral("depth"), section.depth);
        xml.number(QStringLiteral("index"), i + 1);
        xml.text(QStringLiteral("slug"), section.slug);
        xml.text(QStringLiteral("name"), book.sectionNames.at(i));
        if (section.kind != Kind::Verse)
            xml.text(QStringLiteral("title"), book.sectionTitles.at(i));
        xml.number(QStringLiteral("number_code_section"), section.canto);
        xml.number(QStringLiteral("number_code_chapter"), section.chapter);
        xml.number(QStringLiteral("number_code_poem"), section.kind == Kind::Verse ? section.verse : 0);
        xml.number(QStringLiteral("number_other_poems"), section.verseEnd);
        xml.end(true);
    }
    xml.end(true);

    xml.start(QStringLiteral("parts"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    for (const SectionText &text : book.texts) {
        xml.start(QStringLiteral("part"));
        xml.text(QStringLiteral("section-code"), text.sectionCode);
        xml.rich(QStringLiteral("title"), text.title);
        for (const Entity &entity : text.entities) {
            const QString joined = entity.paragraphs.join(QString());
            xml.rich(entity.element, joined);
            characters += joined.size();
        }
        xml.end(true);
    }
    xml.end(true);
    xml.end(true);
    xml.end(true);
    return xml.finish();
}

SampleBookRecords SampleBookWriter::records(const SampleBookPlan &plan) const
{
    using KC = KestrovaConstants;
    const QList<Section> tree = sections(plan);
    SampleBookRecords records;
    records.base = std::make_shared<BookBase>();
    BookBase &base = *records.base;
    base.id = plan.book.id;
    base.archiBookId = plan.archiBookId;
    base.isArticle = plan.isArticle;
    base.slug = plan.book.slug;
    base.name = plan.book.name;
    base.cover = m_options.baseUrl + plan.coverPath;
    base.authors.assign(plan.authors.cbegin(), plan.authors.cend());
    base.commentators.assign(plan.commentators.cbegin(), plan.commentators.cend());
    base.categories.assign(plan.categories.cbegin(), plan.categories.cend());
    base.relatedBooks.assign(plan.relatedBooks.cbegin(), plan.relatedBooks.cend());
    base.otherPublications.assign(plan.otherPublications.cbegin(), plan.otherPublications.cend());
    for (const QString &language : plan.book.languages)
        base.languages.push_back(KC::languageFromShortString(language));

    for (const QString &code : plan.book.languages) {
        const LanguageText text = languageText(plan, code, tree);
        auto book = std::make_shared<Book>();
        BookInfo &info = *book->info;
        info.id = plan.book.id;
        info.language = KC::languageFromShortString(code);
        info.name = text.name;
        info.shortName = text.shortName.value_or(QString());
        info.searchMacrosSection = text.searchMacrosSection.value_or(QString());
        info.cover = text.cover.value_or(QString());
        info.annotation = text.annotation;
        info.parentTranslatorId = text.parentTranslatorId;
        info.translatorId = text.translatorId;
        info.editorId = text.editorId;
        info.publisherId = text.publisherId;
        info.publishingYear = text.publishingYear;
        info.ISBN = text.isbn.value_or(QString());
        info.pagesCount = text.pagesCount;
        info.bookCopies = text.bookCopies;
        for (const DownloadFile &file : text.downloadFiles)
            info.downloadFiles.push_back({file.file, file.name, file.extension, file.size, file.order});

        for (int i = 0; i < tree.size(); ++i) {
            const Section &from = tree.at(i);
            auto section = std::make_shared<BookSection>();
            section->code = from.code;
            section->parentCode = from.parentCode;
            section->left = from.left;
            section->right = from.right;
            section->depth = from.depth;
            section->index = i + 1;
            section->slug = from.slug;
            section->name = text.sectionNames.at(i);
            section->numberCodeSection = from.canto;
            section->numberCodeChapter = from.chapter;
            section->numberCodePoem = from.kind == Kind::Verse ? from.verse : 0;
            section->numberOtherPoems = from.verseEnd;
            section->title = text.sectionTitles.at(i);
            book->sections.push_back(std::move(section));
        }
        for (const SectionText &sectionText : text.texts) {
            auto stored = std::make_shared<BookPart>();
            stored->sectionCode = sectionText.sectionCode;
            stored->title = sectionText.title;
            for (const Entity &entity : sectionText.entities) {
                stored->entities.push_back(std::make_shared<const BookEntity>(
                    BookPart::entityTypeFromString(entity.element), std::map<QString, QString>{},
                    std::vector<QString>(entity.paragraphs.cbegin(), entity.paragraphs.cend())));
            }
            book->parts.push_back(std::move(stored));
        }
        records.books.push_back(std::move(book));
    }
    return records;
}
