/*
 * Builds the made-up catalogue behind a sample library: categories, persons, publishers, works and
 * one plan per book, all drawn from seeded random streams. The constructor runs the stages in a
 * fixed order, because the book stage picks from the lists that the earlier stages filled.
 * Categories, persons and books refer to each other by id, while publishers and works are known by
 * their position plus one. The JSON methods and the image list only read the finished lists. Each
 * stage draws from its stream in sequence, so an added, dropped or moved draw changes the values
 * drawn after it in that stage.
 */
#include "SampleCatalogue.h"

#include "SampleRandom.h"
#include "SampleSanskrit.h"
#include "SampleVocabulary.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <functional>

namespace {

// One phrase in English, Russian and IAST Sanskrit, held as UTF-8 literals that go through u()
// before use. The member names match the language codes under which the texts are later stored.
struct Triple
{
    const char *en;
    const char *ru;
    const char *st;
};

// There are 30 entries, while a large library asks for 40 categories, so makeCategories goes round
// the table again with a number added. The order here decides which names a smaller library gets,
// since it takes them from the front.
const Triple categoryNames[] = {
    {"Scriptures", "Писания", "Śāstrāṇi"},        {"Philosophy", "Философия", "Darśanam"},
    {"Poetry", "Поэзия", "Kāvyam"},               {"History", "История", "Itihāsaḥ"},
    {"Biographies", "Биографии", "Caritāni"},     {"Letters", "Письма", "Patrāṇi"},
    {"Lectures", "Лекции", "Pravacanāni"},        {"Songs", "Песни", "Gītāni"},
    {"Commentaries", "Комментарии", "Ṭīkāḥ"},     {"Dictionaries", "Словари", "Kośāḥ"},
    {"Stories", "Рассказы", "Kathāḥ"},            {"Prayers", "Молитвы", "Stotrāṇi"},
    {"Grammar", "Грамматика", "Vyākaraṇam"},      {"Medicine", "Медицина", "Āyurvedaḥ"},
    {"Astronomy", "Астрономия", "Jyotiṣam"},      {"Music", "Музыка", "Saṅgītam"},
    {"Ethics", "Этика", "Nītiḥ"},                 {"Logic", "Логика", "Nyāyaḥ"},
    {"Yoga", "Йога", "Yogaḥ"},                    {"Rituals", "Обряды", "Kalpaḥ"},
    {"Essays", "Очерки", "Nibandhāḥ"},            {"Anthologies", "Сборники", "Saṅgrahāḥ"},
    {"Dramas", "Драмы", "Nāṭakāni"},              {"Epics", "Эпосы", "Mahākāvyāni"},
    {"Hymns", "Гимны", "Sūktāni"},                {"Travel notes", "Путевые заметки", "Yātrāḥ"},
    {"Children's books", "Детские книги", "Bālakathāḥ"}, {"Articles", "Статьи", "Lekhāḥ"},
    {"Early works", "Ранние труды", "Pūrvakṛtayaḥ"}, {"Later works", "Поздние труды", "Uttarakṛtayaḥ"},
};

// A title is one head joined to one tail, so 12 heads and 12 tails give 144 combinations. The
// Russian and Sanskrit tails are in the genitive, which lets any tail follow or precede any head
// without further inflection.
const Triple titleHeads[] = {
    {"The Song", "Песнь", "Gītā"},         {"The Garland", "Гирлянда", "Mālā"},
    {"The Lamp", "Светильник", "Dīpaḥ"},    {"The Ocean", "Океан", "Sāgaraḥ"},
    {"The Path", "Путь", "Mārgaḥ"},         {"The Treasury", "Сокровищница", "Kośaḥ"},
    {"The Mirror", "Зеркало", "Darpaṇaḥ"},  {"The Essence", "Суть", "Sāraḥ"},
    {"Notes", "Заметки", "Ṭippaṇyaḥ"},      {"Letters", "Письма", "Patrāṇi"},
    {"Conversations", "Беседы", "Saṃvādaḥ"}, {"Teachings", "Наставления", "Upadeśaḥ"},
};
const Triple titleTails[] = {
    {"of Wisdom", "мудрости", "Jñānasya"},              {"of the Quiet River", "тихой реки", "Nadyāḥ"},
    {"of Devotion", "преданности", "Bhakteḥ"},          {"of the Forest Sages", "лесных мудрецов", "Ṛṣīṇām"},
    {"of Truth", "истины", "Satyasya"},                 {"of the Eternal Self", "вечной души", "Ātmanaḥ"},
    {"of Peace", "покоя", "Śānteḥ"},                    {"of the Mountain", "горы", "Parvatasya"},
    {"of Light", "света", "Tejasaḥ"},                   {"of the Ancient Kings", "древних царей", "Rājñām"},
    {"of Pure Sound", "чистого звука", "Nādasya"},      {"of the Heart", "сердца", "Hṛdayasya"},
};

// Each entry pairs the English and the Russian spelling of one name. makePersons draws the index
// with a fixed bound of 10, so the four first and last name tables must each keep at least ten
// entries, and entries past the tenth would not be picked.
const char *const maleFirst[][2] = {{"Ivan", "Иван"}, {"Pyotr", "Пётр"}, {"Sergey", "Сергей"}, {"Alexey", "Алексей"},
                                    {"Nikolay", "Николай"}, {"Dmitry", "Дмитрий"}, {"Andrey", "Андрей"}, {"Mikhail", "Михаил"},
                                    {"John", "Джон"}, {"Thomas", "Томас"}};
const char *const femaleFirst[][2] = {{"Maria", "Мария"}, {"Anna", "Анна"}, {"Elena", "Елена"}, {"Olga", "Ольга"},
                                      {"Tatyana", "Татьяна"}, {"Yulia", "Юлия"}, {"Natalya", "Наталья"}, {"Irina", "Ирина"},
                                      {"Emily", "Эмили"}, {"Alice", "Элис"}};
const char *const maleLast[][2] = {{"Ivanov", "Иванов"}, {"Kuznetsov", "Кузнецов"}, {"Sokolov", "Соколов"},
                                   {"Kozlov", "Козлов"}, {"Morozov", "Морозов"}, {"Solovyov", "Соловьёв"},
                                   {"Korolyov", "Королёв"}, {"Zuev", "Зуев"}, {"Baker", "Бейкер"}, {"Walker", "Уокер"}};
const char *const femaleLast[][2] = {{"Smirnova", "Смирнова"}, {"Popova", "Попова"}, {"Lebedeva", "Лебедева"},
                                     {"Novikova", "Новикова"}, {"Volkova", "Волкова"}, {"Zaytseva", "Зайцева"},
                                     {"Belova", "Белова"}, {"Klyueva", "Клюева"}, {"Baker", "Бейкер"}, {"Walker", "Уокер"}};
// Patronymics exist in Russian only. The index is drawn with a fixed bound of 5, which is the
// length of both tables.
const char *const maleMiddle[] = {"Петрович", "Сергеевич", "Алексеевич", "Николаевич", "Андреевич"};
const char *const femaleMiddle[] = {"Петровна", "Сергеевна", "Алексеевна", "Николаевна", "Андреевна"};

const char *const spiritualBases[] = {"Ānanda", "Govinda", "Mādhava", "Śānti", "Satya", "Bhakti", "Jñāna", "Nanda",
                                      "Hari", "Rāma", "Gaura", "Nitya", "Kṛpā", "Dayā", "Vīra", "Amṛta", "Vāmana",
                                      "Keśava", "Yogeśvara", "Yamunā", "Sītā", "Tulasī", "Vṛndā", "Jaya"};
const char *const spiritualSuffixes[] = {"Dāsa", "Svāmī", "Muni", "Ṛṣi", "Ācārya", "Devī", "Gosvāmī", "Tīrtha"};

const char *const publisherNames[][2] = {
    {"Northern Lights Press", "Издательство «Северное сияние»"}, {"Quiet River Books", "Книги тихой реки"},
    {"Lotus House", "Дом лотоса"}, {"Mountain Path Publishing", "Горная тропа"}, {"Old Library Press", "Старая библиотека"},
    {"Morning Star", "Утренняя звезда"}, {"Sandalwood Books", "Сандаловые книги"}, {"Bright Lamp Press", "Ясный светильник"},
    {"Garden Gate", "Садовая калитка"}, {"Golden Leaf", "Золотой лист"}, {"Clear Water", "Чистая вода"},
    {"Seven Hills", "Семь холмов"},
};

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Canonical decomposition splits a letter such as "ā" into "a" and a combining macron, and the
// combining marks are then left out, so "Kṛpā" becomes "Krpa". Letters that have no decomposition
// pass through unchanged.
QString stripDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out;
}

// Turns a map from language code to text into a JSON object. A language with an empty text is left
// out altogether, so a reader of the JSON has to expect missing keys, and a person with no middle
// name gives an empty object.
QJsonObject textsJson(const SampleTexts &texts)
{
    QJsonObject object;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (!it.value().isEmpty())
            object.insert(it.key(), it.value());
    }
    return object;
}

QString lowerKey(const QString &text)
{
    return text.toLower();
}

} // namespace

// The order matters: makeBooks copies this list and only removes entries from it, so the languages
// of a book stay in this order, and the first one left names a book that has no English.
QStringList SampleCatalogue::languages()
{
    return {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("st")};
}

// The counts preset here are those of the demo size, and the switch replaces them for the other
// two. The number of books comes from the options.
SampleCatalogue::SampleCatalogue(const SampleLibraryOptions &options) : m_options(options)
{
    const int books = options.bookCount();
    int categories = 14, persons = 24, publishers = 5;
    switch (options.size) {
    case SampleLibraryOptions::Size::Tiny:
        categories = 6;
        persons = 8;
        publishers = 2;
        break;
    case SampleLibraryOptions::Size::Demo:
        break;
    case SampleLibraryOptions::Size::Large:
        categories = 40;
        persons = 120;
        publishers = 12;
        break;
    }
    // Each stage gets a stream of its own, so extra draws in one stage do not shift the draws of
    // another. The lists still matter across stages: a longer list of persons changes which of
    // them the same draw picks for a book.
    const quint64 seed = options.seed;
    SampleRandom categoryRandom(SampleRandom::derive(seed, 1));
    SampleRandom personRandom(SampleRandom::derive(seed, 2));
    SampleRandom publisherRandom(SampleRandom::derive(seed, 3));
    SampleRandom workRandom(SampleRandom::derive(seed, 4));
    SampleRandom bookRandom(SampleRandom::derive(seed, 5));
    makeCategories(categoryRandom, categories);
    makePersons(personRandom, persons);
    makePublishers(publisherRandom, publishers);
    // With two works for every three books some works get more than one book, which is what fills
    // the lists of other publications. 30 books give 20 works, and a single book still gets two
    // works to choose from.
    makeArchiBooks(workRandom, std::max(2, books * 2 / 3));
    makeBooks(bookRandom, books);
}

// Works in three passes: it creates the categories flat, then hangs them into a tree, then numbers
// the tree twice. The numbering sorts by name and follows the child lists, so names and parents
// must be final before it starts.
void SampleCatalogue::makeCategories(SampleRandom &random, int count)
{
    const int nameCount = int(std::size(categoryNames));
    for (int i = 0; i < count; ++i) {
        SampleCategory category;
        // Ids start above 0 because a parent id of 0 marks a root when the tree is numbered.
        category.id = 10 + i;
        const Triple &names = categoryNames[i % nameCount];
        // The first round through the table has no number and the second gets " 2": category 30
        // divides by 30 to 1, plus one, and becomes "Scriptures 2".
        const QString suffix = i >= nameCount ? QStringLiteral(" %1").arg(i / nameCount + 1) : QString();
        category.name.insert(QStringLiteral("en"), u(names.en) + suffix);
        category.name.insert(QStringLiteral("ru"), u(names.ru) + suffix);
        if (random.chance(0.6))
            category.name.insert(QStringLiteral("st"), u(names.st) + suffix);
        m_categories.append(category);
    }
    // The first few are roots; every other one hangs below an earlier category, at most three deep.
    const int roots = std::max(2, count / 5);
    // A parent is drawn only from the categories before this one, so no cycle can form and the
    // depth of the parent is already settled. Candidates at depth 2 are drawn again; the loop can
    // end because the roots at the front stay at depth 0. The children are kept as indexes into
    // the list, not as ids.
    for (int i = roots; i < count; ++i) {
        int parent = 0;
        do {
            parent = int(random.below(quint32(i)));
        } while (m_categories.at(parent).depth >= 2);
        m_categories[i].parentId = m_categories.at(parent).id;
        m_categories[i].depth = m_categories.at(parent).depth + 1;
        m_categories[parent].children.append(i);
    }
    // Nested sets: once in the Russian catalogue order, once in the English one.
    auto number = [this](const QString &language, bool english) {
        QList<int> rootList;
        for (int i = 0; i < m_categories.size(); ++i) {
            if (m_categories.at(i).parentId == 0)
                rootList.append(i);
        }
        // Equal names fall back to the index, which keeps the order definite: std::sort is not
        // stable and could otherwise leave equal names in either order.
        auto byName = [this, &language](int a, int b) {
            const QString na = lowerKey(m_categories.at(a).name.value(language));
            const QString nb = lowerKey(m_categories.at(b).name.value(language));
            return na == nb ? a < b : na < nb;
        };
        int counter = 1;
        std::function<void(int)> visit = [&](int index) {
            SampleCategory &category = m_categories[index];
            (english ? category.leftEn : category.left) = counter++;
            // A copy is sorted, so the stored child list keeps its order of creation and the
            // numbering for one language does not disturb the other.
            QList<int> children = category.children;
            std::sort(children.begin(), children.end(), byName);
            for (int child : children)
                visit(child);
            (english ? m_categories[index].rightEn : m_categories[index].right) = counter++;
        };
        std::sort(rootList.begin(), rootList.end(), byName);
        for (int root : rootList)
            visit(root);
    };
    number(QStringLiteral("ru"), false);
    number(QStringLiteral("en"), true);
}

// Draws the persons one after another, with ids from 201 upwards in list order. The number of
// draws differs from person to person, for example when a birthday is left out, so changing one
// person also changes those after it.
void SampleCatalogue::makePersons(SampleRandom &random, int count)
{
    QSet<QString> slugs;
    for (int i = 0; i < count; ++i) {
        SamplePerson person;
        // Person ids are far from 0, which the book plans use for a translator or editor that is
        // not there.
        person.id = 201 + i;
        // Fixed shares of the roles first, so that even a small catalogue has all of them.
        switch (i % 6) {
        case 0:
        case 3:
            person.roles = {QStringLiteral("author")};
            if (random.chance(0.3))
                person.roles.append(QStringLiteral("commentator"));
            break;
        case 1:
        case 4:
            person.roles = {QStringLiteral("translator")};
            if (random.chance(0.2))
                person.roles.append(QStringLiteral("editor"));
            break;
        case 2:
            person.roles = {QStringLiteral("commentator")};
            break;
        default:
            person.roles = {QStringLiteral("editor")};
            break;
        }
        // Puts the roles in alphabetical order whatever order they were added in: a translator who
        // also edits is stored as "editor", "translator".
        std::sort(person.roles.begin(), person.roles.end());
        const bool female = random.chance(0.4);
        const int first = int(random.below(10));
        const int last = int(random.below(10));
        // First name, last name and patronymic all follow the same flag, because Russian last
        // names such as "Попова" and the patronymics have gendered forms.
        const auto &firstNames = female ? femaleFirst : maleFirst;
        const auto &lastNames = female ? femaleLast : maleLast;
        person.name.insert(QStringLiteral("en"), u(firstNames[first][0]));
        person.name.insert(QStringLiteral("ru"), u(firstNames[first][1]));
        person.lastName.insert(QStringLiteral("en"), u(lastNames[last][0]));
        person.lastName.insert(QStringLiteral("ru"), u(lastNames[last][1]));
        if (random.chance(0.5))
            person.middleName.insert(QStringLiteral("ru"), u((female ? femaleMiddle : maleMiddle)[random.below(5)]));
        // Authors mostly have a spiritual name, the others less often. A person with both roles
        // counts as an author here, since the test looks for the role anywhere in the list.
        const bool spiritual = person.roles.contains(QStringLiteral("author")) ? random.chance(0.85) : random.chance(0.4);
        if (spiritual) {
            QString base = u(spiritualBases[random.below(quint32(std::size(spiritualBases)))]);
            QString suffix = u(female ? "Devī" : spiritualSuffixes[random.below(quint32(std::size(spiritualSuffixes)))]);
            // The IAST form is the source of the other two: English drops the diacritics and
            // Russian is transliterated, so the three spellings stay in step.
            const QString iast = base + QLatin1Char(' ') + suffix;
            person.spiritualName.insert(QStringLiteral("st"), iast);
            person.spiritualName.insert(QStringLiteral("en"), stripDiacritics(iast));
            person.spiritualName.insert(QStringLiteral("ru"), SampleSanskrit::toCyrillic(iast));
        }
        const SampleVocabulary &english = SampleVocabulary::forLanguage(QStringLiteral("en"));
        const SampleVocabulary &russian = SampleVocabulary::forLanguage(QStringLiteral("ru"));
        person.description.insert(QStringLiteral("en"), english.sentence(random, {}, 8, 16));
        person.description.insert(QStringLiteral("ru"), russian.sentence(random, {}, 8, 16));
        // Of all persons about 70% get a full date, 15% a year alone and 15% no date, so all three
        // cases turn up. Days stop at 28, which makes any drawn day valid in any month.
        const double birthday = random.real();
        if (birthday < 0.7) {
            person.birthdayDay = random.range(1, 28);
            person.birthdayMonth = random.range(1, 12);
            person.birthdayYear = random.range(1890, 1990);
        } else if (birthday < 0.85) {
            person.birthdayYear = random.range(1850, 1990);
        }
        // Half of the persons get a .jpg, a quarter a .png, 15% a .jpeg, and the rest have no
        // photo. The path stays empty for those, and images() skips them.
        const double photo = random.real();
        const QString base = QStringLiteral("/storage/persons/%1").arg(person.id);
        if (photo < 0.5)
            person.photo = base + QStringLiteral(".jpg");
        else if (photo < 0.75)
            person.photo = base + QStringLiteral(".png");
        else if (photo < 0.9)
            person.photo = base + QStringLiteral(".jpeg");
        // The slug comes from the English spiritual name if there is one, else from first and last
        // name. With so few names to combine, repeats are likely, so a slug already taken gets the
        // id of the person, which no one else has.
        QString slug = SampleSanskrit::toSlug(person.spiritualName.contains(QStringLiteral("en"))
                                                  ? person.spiritualName.value(QStringLiteral("en"))
                                                  : person.name.value(QStringLiteral("en")) + QLatin1Char(' ')
                                                        + person.lastName.value(QStringLiteral("en")));
        if (slugs.contains(slug))
            slug += QStringLiteral("-%1").arg(person.id);
        slugs.insert(slug);
        person.slug = slug;
        m_persons.append(person);
    }
}

// A publisher has no id field: its id is its position in the list plus one, both in the JSON and
// in the book plans, so the list must not be reordered once the books are made.
void SampleCatalogue::makePublishers(SampleRandom &random, int count)
{
    const int known = int(std::size(publisherNames));
    for (int i = 0; i < count; ++i) {
        SampleTexts name;
        const QString suffix = i >= known ? QStringLiteral(" %1").arg(i / known + 1) : QString();
        name.insert(QStringLiteral("en"), u(publisherNames[i % known][0]) + suffix);
        name.insert(QStringLiteral("ru"), u(publisherNames[i % known][1]) + suffix);
        if (random.chance(0.3))
            name.insert(QStringLiteral("st"), stripDiacritics(u(publisherNames[i % known][0])) + suffix);
        m_publishers.append(name);
    }
}

// Fills the list of works, that is, the titles that one or more books can publish. As with
// publishers, the id of a work is its position plus one.
void SampleCatalogue::makeArchiBooks(SampleRandom &random, int count)
{
    const int heads = int(std::size(titleHeads));
    const int tails = int(std::size(titleTails));
    QSet<int> used;
    for (int i = 0; i < count; ++i) {
        // Titles repeat once every combination is taken: a volume number tells them apart.
        int combination = int(random.below(quint32(heads * tails)));
        int volume = 1;
        // The key joins volume and combination, which stays unambiguous while there are fewer than
        // 1000 combinations. If 30 is drawn a second time, 1030 is taken and 2030 is free, so the
        // work becomes "The Lamp of Peace, Volume 2", even if other combinations are still unused.
        while (used.contains(combination + volume * 1000))
            ++volume;
        used.insert(combination + volume * 1000);
        const Triple &head = titleHeads[combination / tails];
        const Triple &tail = titleTails[combination % tails];
        SampleTexts name;
        name.insert(QStringLiteral("en"), u(head.en) + QLatin1Char(' ') + u(tail.en));
        name.insert(QStringLiteral("ru"), u(head.ru) + QLatin1Char(' ') + u(tail.ru));
        // In Sanskrit the genitive goes first, so the tail comes before the head: "Śānteḥ Dīpaḥ".
        name.insert(QStringLiteral("st"), u(tail.st) + QLatin1Char(' ') + u(head.st));
        if (volume > 1) {
            name[QStringLiteral("en")] += QStringLiteral(", Volume %1").arg(volume);
            name[QStringLiteral("ru")] += QStringLiteral(", том %1").arg(volume);
            name[QStringLiteral("st")] += QStringLiteral(", khaṇḍaḥ %1").arg(volume);
        }
        m_archiBooks.append(name);
    }
}

// Returns ids in ascending order, as the persons were created. Someone with two roles is in both
// lists, so the same person can be picked as author and commentator of one book.
QList<int> SampleCatalogue::personsWithRole(const QString &role) const
{
    QList<int> ids;
    for (const SamplePerson &person : m_persons) {
        if (person.roles.contains(role))
            ids.append(person.id);
    }
    return ids;
}

// Draws one plan per book, then links the plans in a second pass. Persons, categories, publishers
// and works must be there already. The tiny size sets languages, structure and subscription level
// from the index of the book rather than by chance, so its few books are sure to cover the
// different cases.
void SampleCatalogue::makeBooks(SampleRandom &random, int count)
{
    const bool tiny = m_options.size == SampleLibraryOptions::Size::Tiny;
    const bool large = m_options.size == SampleLibraryOptions::Size::Large;
    const QList<int> authors = personsWithRole(QStringLiteral("author"));
    const QList<int> translators = personsWithRole(QStringLiteral("translator"));
    const QList<int> commentators = personsWithRole(QStringLiteral("commentator"));
    const QList<int> editors = personsWithRole(QStringLiteral("editor"));
    // Only categories without children are offered as the main category of a book.
    QList<int> leafCategories;
    for (const SampleCategory &category : m_categories) {
        if (category.children.isEmpty())
            leafCategories.append(category.id);
    }
    const QStringList levels = SampleLibrary::subscribeLevels();
    const QStringList allLanguages = languages();
    QSet<QString> slugs;
    int nextId = 1001;
    for (int i = 0; i < count; ++i) {
        SampleBookPlan plan;
        plan.book.id = nextId;
        nextId += 1 + int(random.below(3)); // ids with gaps, as a real catalogue has
        // The seed hangs on the id of the book, not on its place in the list, so each plan carries
        // all the randomness its content needs. If the gaps between ids change, the seeds change
        // with them.
        plan.seed = SampleRandom::derive(m_options.seed, 100, quint64(plan.book.id));

        // Languages: every large book has all three; otherwise any non-empty subset, the first book all three.
        if (large || i == 0) {
            plan.book.languages = allLanguages;
        } else if (tiny) {
            plan.book.languages = i == 1 ? QStringList{QStringLiteral("ru")} : QStringList{QStringLiteral("en"), QStringLiteral("ru")};
        } else {
            // About 35% of the books get one language, 35% two and 30% three. Removing entries
            // from the full list, instead of adding to an empty one, keeps the fixed order of
            // languages and leaves at least one.
            const double roll = random.real();
            const int wanted = roll < 0.35 ? 1 : roll < 0.7 ? 2 : 3;
            QStringList chosen = allLanguages;
            while (chosen.size() > wanted)
                chosen.removeAt(int(random.below(quint32(chosen.size()))));
            plan.book.languages = chosen;
        }

        // The conditions are evaluated left to right, so no draw is made for a tiny library or for
        // the first book. The first book is thereby a regular book in all languages. An article
        // excludes both three levels and a preface.
        plan.isArticle = !tiny && i > 0 && random.chance(large ? 0.05 : 0.1);
        plan.threeLevels = !plan.isArticle && (tiny ? i == 0 : random.chance(0.45));
        plan.preface = !plan.isArticle && (tiny ? i == 2 : random.chance(0.4));
        // The ranges give the number of sections on each level of the tree. The middle range
        // matters only with three levels; a two-level book has more sections at the top to make up
        // for it, and an article leaves the middle range at its default.
        if (tiny) {
            plan.topCount = plan.threeLevels ? 2 : 3;
            plan.middleMin = plan.middleMax = 2;
            plan.leafMin = 3;
            plan.leafMax = 4;
            plan.targetCharacters = 9000;
        } else if (plan.isArticle) {
            plan.topCount = random.range(3, 5);
            plan.leafMin = 2;
            plan.leafMax = 4;
            plan.targetCharacters = large ? 60000 : 15000;
        } else if (large) {
            plan.topCount = plan.threeLevels ? random.range(3, 5) : random.range(8, 16);
            plan.middleMin = 3;
            plan.middleMax = 5;
            plan.leafMin = 8;
            plan.leafMax = 14;
            plan.targetCharacters = random.range(230000, 300000);
        } else {
            plan.topCount = plan.threeLevels ? random.range(2, 3) : random.range(4, 9);
            plan.middleMin = 2;
            plan.middleMax = 3;
            plan.leafMin = 3;
            plan.leafMax = 7;
            plan.targetCharacters = random.range(50000, 130000);
        }

        // Spreads the books evenly over the works, with neighbours sharing one. Three books and
        // two works give 1, 1 and 2. The index stays below the count, so the result stays within
        // the list, and the product is taken in 64 bits.
        plan.archiBookId = 1 + int(qint64(i) * m_archiBooks.size() / std::max(1, count));
        const SampleTexts &work = m_archiBooks.at(plan.archiBookId - 1);
        for (const QString &language : plan.book.languages) {
            plan.names.insert(language, work.value(language));
            if (random.chance(0.7)) {
                QString shortName;
                // Collects the first character of each word that begins with a capital or a digit:
                // "The Lamp of Peace, Volume 2" gives "TLPV2", and "Śānteḥ Dīpaḥ" gives "SD" once
                // the diacritics are gone. If nothing is collected, the first four characters of
                // the name serve instead.
                for (const QString &word : stripDiacritics(work.value(language)).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    if (word.at(0).isUpper() || word.at(0).isDigit())
                        shortName += word.at(0);
                }
                plan.shortNames.insert(language, shortName.isEmpty() ? work.value(language).left(4) : shortName);
            }
        }
        plan.book.name = work.value(plan.book.languages.contains(QStringLiteral("en")) ? QStringLiteral("en")
                                                                                      : plan.book.languages.first());
        // The slug uses the English title of the work even if the book has no English text. Books
        // of the same work would therefore share it, so the later ones get their id added.
        QString slug = SampleSanskrit::toSlug(work.value(QStringLiteral("en")));
        if (slugs.contains(slug))
            slug += QStringLiteral("-%1").arg(plan.book.id);
        slugs.insert(slug);
        plan.book.slug = slug;
        // Places the change between one hour and about 180 days after the base time, to the
        // second. It hangs on the options and not on the clock, so a second run gives the same
        // times.
        plan.book.changeTime = m_options.baseTime + 3600 * qint64(random.range(1, 24 * 180)) + random.range(0, 3599);
        // The first book gets the first level in any size, and the third book of a tiny library
        // gets the third. Other books draw, with shares of 55%, 25% and 20%, so the list of levels
        // must have at least three entries.
        if (tiny)
            plan.book.subscribeLevel = levels.at(i == 2 ? 2 : 0);
        else if (i == 0)
            plan.book.subscribeLevel = levels.first();
        else {
            const double roll = random.real();
            plan.book.subscribeLevel = levels.at(roll < 0.55 ? 0 : roll < 0.8 ? 1 : 2);
        }

        plan.authors.append(random.pick(authors));
        if (random.chance(0.2)) {
            // The second pick may hit the same author again and is then dropped, so fewer than 20%
            // of the books end up with two.
            const int second = random.pick(authors);
            if (!plan.authors.contains(second))
                plan.authors.append(second);
        }
        if (random.chance(0.4))
            plan.commentators.append(random.pick(commentators));
        plan.categories.append(leafCategories.isEmpty() ? m_categories.first().id : random.pick(leafCategories));
        if (random.chance(0.3)) {
            // The second category is drawn from the whole tree, so a book can also hang directly
            // on a category that has children.
            const int second = m_categories.at(int(random.below(quint32(m_categories.size())))).id;
            if (!plan.categories.contains(second))
                plan.categories.append(second);
        }
        for (const QString &language : plan.book.languages) {
            // 0 means that there is no such person. The Sanskrit text has no translator, and no
            // draw is made for it.
            plan.translator.insert(language, language == QLatin1String("st") ? 0 : random.pick(translators));
            plan.parentTranslator.insert(language, random.chance(0.15) ? random.pick(translators) : 0);
            plan.editor.insert(language, random.chance(0.5) ? random.pick(editors) : 0);
            // A position plus one, matching the ids that publishersJson gives out.
            plan.publisher.insert(language, 1 + int(random.below(quint32(m_publishers.size()))));
            // About 15% of the language editions have no cover of their own. The cover of the book
            // itself, set after this loop, is there for each plan.
            if (random.chance(0.85)) {
                const double roll = random.real();
                const char *extension = roll < 0.5 ? "jpg" : roll < 0.75 ? "png" : "jpeg";
                plan.coverPaths.insert(language, QStringLiteral("/storage/covers/%1-%2.%3").arg(plan.book.id).arg(language, u(extension)));
            }
        }
        plan.coverPath = QStringLiteral("/storage/covers/%1.jpg").arg(plan.book.id);
        m_plans.append(plan);
    }

    // Links between books need every id first.
    QMap<int, QList<int>> byWork;
    for (const SampleBookPlan &plan : std::as_const(m_plans))
        byWork[plan.archiBookId].append(plan.book.id);
    // Books of the same work list each other, so that link runs both ways. Related books are drawn
    // separately for each plan and may run one way only. Up to two are tried, and a pick of the
    // book itself or of one already listed is dropped without another try.
    for (SampleBookPlan &plan : m_plans) {
        for (int other : byWork.value(plan.archiBookId)) {
            if (other != plan.book.id)
                plan.otherPublications.append(other);
        }
        const int related = m_plans.size() > 1 ? int(random.below(3)) : 0;
        for (int r = 0; r < related; ++r) {
            const int other = random.pick(m_plans).book.id;
            if (other != plan.book.id && !plan.relatedBooks.contains(other))
                plan.relatedBooks.append(other);
        }
    }
}

QJsonArray SampleCatalogue::categoriesJson() const
{
    QJsonArray array;
    for (const SampleCategory &category : m_categories) {
        array.append(QJsonObject{{QStringLiteral("id"), category.id},
                                 {QStringLiteral("parent_id"), category.parentId},
                                 {QStringLiteral("depth"), category.depth},
                                 {QStringLiteral("left"), category.left},
                                 {QStringLiteral("right"), category.right},
                                 {QStringLiteral("left_en"), category.leftEn},
                                 {QStringLiteral("right_en"), category.rightEn},
                                 {QStringLiteral("name"), textsJson(category.name)}});
    }
    return array;
}

QJsonArray SampleCatalogue::personsJson() const
{
    QJsonArray array;
    for (const SamplePerson &person : m_persons) {
        array.append(QJsonObject{{QStringLiteral("id"), person.id},
                                 {QStringLiteral("slug"), person.slug},
                                 {QStringLiteral("photo"), person.photo},
                                 {QStringLiteral("birthday_day"), person.birthdayDay},
                                 {QStringLiteral("birthday_month"), person.birthdayMonth},
                                 {QStringLiteral("birthday_year"), person.birthdayYear},
                                 {QStringLiteral("name"), textsJson(person.name)},
                                 {QStringLiteral("last_name"), textsJson(person.lastName)},
                                 {QStringLiteral("middle_name"), textsJson(person.middleName)},
                                 {QStringLiteral("spiritual_name"), textsJson(person.spiritualName)},
                                 {QStringLiteral("description"), textsJson(person.description)},
                                 {QStringLiteral("roles"), QJsonArray::fromStringList(person.roles)}});
    }
    return array;
}

// The ids count from 1 and must agree with the publisher numbers in the book plans.
QJsonArray SampleCatalogue::publishersJson() const
{
    QJsonArray array;
    for (int i = 0; i < m_publishers.size(); ++i)
        array.append(QJsonObject{{QStringLiteral("id"), i + 1}, {QStringLiteral("name"), textsJson(m_publishers.at(i))}});
    return array;
}

// The ids count from 1 and must agree with the work id that makeBooks computes.
QJsonArray SampleCatalogue::archiBooksJson() const
{
    QJsonArray array;
    for (int i = 0; i < m_archiBooks.size(); ++i)
        array.append(QJsonObject{{QStringLiteral("id"), i + 1}, {QStringLiteral("name"), textsJson(m_archiBooks.at(i))}});
    return array;
}

// Gives up to 12 different spiritual names in the language, in the order of the persons. Those
// without a spiritual name are passed over, so the list can be shorter or even empty.
QStringList SampleCatalogue::recurringNames(const QString &language) const
{
    QStringList names;
    for (const SamplePerson &person : m_persons) {
        const QString name = person.spiritualName.value(language);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
        if (names.size() >= 12)
            break;
    }
    return names;
}

// Lists an image for each path that the plans and persons mention, so a path added elsewhere needs
// an entry here too. Sizes shrink for the tiny library.
QList<SampleImagePlan> SampleCatalogue::images() const
{
    const bool tiny = m_options.size == SampleLibraryOptions::Size::Tiny;
    const int coverWidth = tiny ? 48 : 120;
    const int coverHeight = tiny ? 72 : 180;
    QList<SampleImagePlan> imagePlans;
    for (const SampleBookPlan &plan : m_plans) {
        imagePlans.append({plan.coverPath, SampleRandom::derive(plan.seed, 7), false, coverWidth, coverHeight});
        // The first letter of the language code goes into the seed, so "en", "ru" and "st" each
        // get a seed of their own that also differs from that of the book cover. Two codes with
        // the same first letter would share one.
        for (auto it = plan.coverPaths.cbegin(); it != plan.coverPaths.cend(); ++it)
            imagePlans.append({it.value(), SampleRandom::derive(plan.seed, 7, quint64(it.key().at(0).unicode())), false,
                               coverWidth, coverHeight});
    }
    for (const SamplePerson &person : m_persons) {
        if (!person.photo.isEmpty())
            imagePlans.append({person.photo, SampleRandom::derive(m_options.seed, 8, quint64(person.id)), true,
                               tiny ? 40 : 96, tiny ? 50 : 120});
    }
    return imagePlans;
}
