/*
 * Builds one word list per language and draws words, sentences, titles and paragraphs from it.
 * forLanguage() hands out three shared, read-only vocabularies; the constructor drops repeated
 * words from the real head, appends the made-up tail and adds up the weights that word() later
 * searches. paragraph() calls sentence(), sentence() calls word(), and title() calls commonWord(),
 * which stays within the head. What the drawing methods return depends on the caller's
 * SampleRandom, so an added, removed or reordered draw changes what is generated after it from
 * that stream.
 */
#include "SampleVocabulary.h"

#include "SampleRandom.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Earlier words are more frequent. The pieces are joined before they are split at spaces, so each
// line but the last has to end with a space, or two words would run together. Head words are also
// barred from the tail, so a new one can change the made-up words too.
const char *const englishHead =
    "the of and to in a is that for it as was with be by on not he this are or his from at which but "
    "have an they you were her she there been one all we their has would when if so no will more can out "
    "up who them some into do its time than then only my two may these any new like our over such man very "
    "even most made after also did many before must through back years where much your way well down should "
    "because each just those people how too little good world make work still own see men long here get both "
    "between life being under never day same another know while last might us great old year off come since "
    "against go came right used take three himself few house use during without again place around however "
    "home small found thought went say part once high upon every does got left number always away something "
    "fact though water less put think almost hand enough far took head yet better set told nothing night end "
    "why called find going look asked later knew point next give young days let room side given present "
    "several order possible rather second face among form important often things looked early white case "
    "become large need four within felt along children saw best ever least power light thus river teacher "
    "student mind soul truth path forest king sage wisdom peace heart song word knowledge fire wind mountain "
    "garden flower lamp ocean star morning evening silence prayer devotion mercy servant friend mother father "
    "brother village city temple journey voice music dream memory faith duty spirit sky earth rain stone "
    "golden ancient eternal gentle quiet bright humble patient steady pure noble holy sacred distant";

const char *const russianHead =
    "и в не на я что он с как а то всё она так его но да ты к у же вы за бы по только её мне было вот от "
    "меня ещё нет о из ему теперь когда даже вдруг ли если уже или ни быть был него до вас опять уж вам "
    "ведь там потом себя ничего ей может они тут где есть надо ней для мы тебя их чем была сам без будто "
    "чего раз тоже себе под будет тогда кто этот того потому этого какой совсем ним здесь этом один почти "
    "мой тем чтобы сейчас были куда зачем всех никогда можно при наконец два об другой хоть после над "
    "больше тот через эти нас про всего них какая много разве три эту моя свою этой перед иногда лучше "
    "чуть том нельзя такой им более всегда конечно между путь учитель ученик река лес свет истина душа "
    "мудрец царь слово знание сердце жизнь время мир город дом звезда небо земля огонь вода ветер гора сад "
    "храм книга песнь глава стих друг брат отец мать сын дочь голос рука дорога утро вечер ночь день покой "
    "герой край чай май музей йога йогин ёлка мёд лёд тёплый жёлтый зелёный лёгкий учёный идёт живёт поёт "
    "даёт берёт зовёт ведёт несёт поймёт найдёт самолёт полёт приём объём подъём счёт войско бой строй слой "
    "свой твой чей новый старый добрый мудрый тихий светлый тёмный великий малый святой простой долгий "
    "последний первый второй каждый любой большой высокий широкий глубокий чистый ясный молитва милость "
    "преданность служение вечность тишина память вера долг дух дождь камень золотой древний кроткий "
    "смиренный терпеливый далёкий ребёнок пойдём споём твоё моё своё";

const char *const sanskritHead =
    "ca na hi tu eva api iti sa tat yat idam aham tvam te me vai atha yathā tathā sarva dharmaḥ karma "
    "yogaḥ ātmā brahma manaḥ buddhiḥ prāṇaḥ jñānam bhaktiḥ satyam ānandaḥ śāntiḥ lokaḥ devaḥ guruḥ śiṣyaḥ "
    "rājā ṛṣiḥ muniḥ vanam nadī sūryaḥ candraḥ agniḥ vāyuḥ jalam pṛthivī ākāśaḥ kālaḥ deśaḥ mārgaḥ hṛdayam "
    "vāk arthaḥ kāmaḥ mokṣaḥ puruṣaḥ prakṛtiḥ guṇaḥ sattvam rajaḥ tamaḥ vedaḥ mantraḥ sūtram śāstram tapaḥ "
    "dānam yajñaḥ vidyā avidyā māyā līlā rasaḥ bhāvaḥ prema karuṇā ahiṃsā śraddhā dhyānam samādhiḥ "
    "saṃsāraḥ janma mṛtyuḥ jīvaḥ dehaḥ indriyam viṣayaḥ sukham duḥkham bandhaḥ muktiḥ paramam uttamam mahā "
    "śrī nityam anityam śuddham pūrṇam śubham divyam amṛtam ojaḥ tejaḥ balam vīryam dhṛtiḥ kṣamā dayā "
    "maitrī sakhā mitram pitā mātā putraḥ bhrātā gṛham grāmaḥ nagaram kṣetram parvataḥ sāgaraḥ pavanaḥ "
    "puṣpam phalam vṛkṣaḥ bījam gauraḥ śvetaḥ nīlaḥ raktaḥ dṛṣṭvā śrutvā gatvā uvāca āha vadati paśyati "
    "gacchati bhavati asti santi abhavat karoti jānāti icchati labhate dharmeṇa karmaṇā yogena ātmānam "
    "brahmaṇaḥ manasā bhaktyā lokāḥ devāḥ guroḥ vane nadyāḥ kālena mārgeṇa hṛdaye vācā guṇāḥ vedāḥ tapasā "
    "vidyayā māyayā premṇā dhyānena janmani dehe parame nitye dayayā pituḥ mātuḥ gṛhe grāme parvate sāgare "
    "puṣpāṇi phalāni vṛkṣāḥ tīre";

// sentence() inserts a phrase whole and picks it by index, scaled to the length of the list, so
// adding one can change which phrase a given seed yields.
const char *const englishPhrases[] = {
    "the quiet river of morning", "a teacher and his patient students", "the light of the distant lamp",
    "knowledge of the eternal self", "the road through the old forest", "peace of mind and steady wisdom",
    "the king who gave away his kingdom", "a garden of white flowers",
};
const char *const russianPhrases[] = {
    "тихая река утреннего света", "учитель и его терпеливые ученики", "свет далёкой лампы",
    "знание о вечной душе", "дорога через старый лес", "спокойный ум и твёрдая мудрость",
    "царь отдал своё царство", "сад белых цветов",
};
const char *const sanskritPhrases[] = {
    "śāntiḥ hṛdaye nityam", "guruḥ śiṣyam uvāca", "nadyāḥ tīre vanam", "amṛtam jñānam paramam",
    "satyam eva dharmaḥ", "ānandaḥ sarva lokāḥ", "dīpasya tejaḥ", "vanam gatvā ṛṣiḥ",
};

// The same six names in each language and in the same order, spelled the way that language's word
// list is.
const char *const englishPlaces[] = {"Varunapura", "Sitavana", "Kanakagiri", "Madhuvana", "Suryanagara", "Nilagiri"};
const char *const russianPlaces[] = {"Варунапура", "Ситавана", "Канакагири", "Мадхувана", "Сурьянагара", "Нилагири"};
const char *const sanskritPlaces[] = {"Varuṇapura", "Sītavana", "Kanakagiri", "Madhuvana", "Sūryanagara", "Nīlagiri"};

template<size_t N>
QStringList toList(const char *const (&items)[N])
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Made-up words built from the language's syllables, for the long tail of the frequency curve.
QStringList tailWords(const QString &language, const QSet<QString> &taken, int count)
{
    // Entries are picked with equal chance, so a repeated one is more frequent: "a" fills 3 of the
    // 14 places among the Sanskrit nuclei.
    QStringList onsets, nuclei, codas;
    if (language == QLatin1String("ru")) {
        onsets = QString::fromUtf8("б в г д ж з к л м н п р с т ф х ц ч ш щ бр вл гр др кр пр ст тр сл зв").split(QLatin1Char(' '));
        nuclei = QString::fromUtf8("а е ё и о у ы э ю я а о е и").split(QLatin1Char(' '));
        codas = QString::fromUtf8("ой ей ий ёт ость ение ать ёнок ник ка ок ья ёк ный").split(QLatin1Char(' '));
    } else if (language == QLatin1String("st")) {
        onsets = QString::fromUtf8("k kh g gh c j ṭ ḍ ṇ t th d dh n p ph b bh m y r l v ś ṣ s h kṣ jñ tr pr").split(QLatin1Char(' '));
        nuclei = QString::fromUtf8("a ā i ī u ū ṛ e o ai au a ā a").split(QLatin1Char(' '));
        codas = QString::fromUtf8("ḥ ṃ m t n aḥ am ena asya āni").split(QLatin1Char(' '));
    } else {
        onsets = QStringLiteral("b c d f g h k l m n p r s t v w st tr pl gr br cl sh th").split(QLatin1Char(' '));
        nuclei = QStringLiteral("a e i o u ea ou ai oo ie").split(QLatin1Char(' '));
        codas = QStringLiteral("er ing ed ly ness tion en al ful ward").split(QLatin1Char(' '));
    }
    // A fixed salt per language (not qHash, whose value depends on the processor).
    const quint64 salt = language == QLatin1String("ru") ? 2 : language == QLatin1String("st") ? 3 : 1;
    // Seeded by constants alone, so the tail of a language is the same whatever seed the library
    // is made with.
    SampleRandom random(SampleRandom::derive(0x5EEDu, salt));
    QStringList words;
    QSet<QString> seen = taken;
    // Counts accepted words, not attempts. The loop ends only if the syllable lists can yield that
    // many different words of three or more characters outside the taken ones, which matters when
    // cutting the lists or raising the count. A rejected word has still used up its draws.
    while (words.size() < count) {
        QString word;
        const int syllables = random.range(1, 3);
        for (int i = 0; i < syllables; ++i) {
            // Drawn one by one, nucleus first: the order of two draws in one expression is the compiler's
            // choice, and the same seed must give the same library whatever compiled it.
            const QString nucleus = random.pick(nuclei);
            const QString onset = random.pick(onsets);
            word += onset + nucleus;
        }
        // Example: the single syllable "br" + "ea" with the ending "ing" gives "breaing". Without
        // an ending, two-letter results such as "ba" are possible and are thrown out below.
        if (random.chance(0.6))
            word += random.pick(codas);
        if (word.size() < 3 || seen.contains(word))
            continue;
        seen.insert(word);
        words.append(word);
    }
    return words;
}

} // namespace

const SampleVocabulary &SampleVocabulary::forLanguage(const QString &code)
{
    // All three are built on the first call, whichever code is asked for, and live until the
    // program ends, so the returned references stay valid. An unknown code gets English.
    static const SampleVocabulary english(QStringLiteral("en"));
    static const SampleVocabulary russian(QStringLiteral("ru"));
    static const SampleVocabulary sanskrit(QStringLiteral("st"));
    if (code == QLatin1String("ru"))
        return russian;
    if (code == QLatin1String("st"))
        return sanskrit;
    return english;
}

SampleVocabulary::SampleVocabulary(const QString &language) : m_language(language)
{
    const char *head = englishHead;
    int tail = 3000;
    if (language == QLatin1String("ru")) {
        head = russianHead;
        m_phrases = toList(russianPhrases);
        m_places = toList(russianPlaces);
    } else if (language == QLatin1String("st")) {
        head = sanskritHead;
        tail = 2000;
        m_phrases = toList(sanskritPhrases);
        m_places = toList(sanskritPlaces);
    } else {
        m_phrases = toList(englishPhrases);
        m_places = toList(englishPlaces);
    }
    QSet<QString> seen;
    for (const QString &word : QString::fromUtf8(head).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!seen.contains(word)) {
            seen.insert(word);
            m_words.append(word);
        }
    }
    // Has to be taken before the tail is appended: the damping below and commonWord() both use it
    // as the border between real and made-up words.
    m_headSize = int(m_words.size());
    m_words += tailWords(language, seen, tail);

    m_cumulative.reserve(size_t(m_words.size()));
    // Running sums of the weights, one for each word at the same index. The first two are 1/2^1.1,
    // about 0.467, and that plus 1/3^1.1, about 0.765. Adding 2 to the rank flattens the top: the
    // first word weighs about 1.6 times the second, where adding 1 would make it more than twice.
    double total = 0;
    for (int rank = 0; rank < m_words.size(); ++rank) {
        // The made-up tail is damped so that it stays the rare words of a text, not a third of it.
        const double damping = rank < m_headSize ? 1.0 : 0.4;
        total += damping / std::pow(double(rank) + 2.0, 1.1);
        m_cumulative.push_back(total);
    }
}

const QString &SampleVocabulary::word(SampleRandom &random) const
{
    // Picks a point along the total weight and finds, by binary search, the first word whose
    // running sum lies beyond it. With the sums 0.467 and 0.765, a target of 0.5 lands on the
    // second word. The clamp keeps the index inside the list even if the search reaches its end.
    const double target = random.real() * m_cumulative.back();
    const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target);
    const auto index = std::min<qsizetype>(it - m_cumulative.begin(), m_words.size() - 1);
    return m_words.at(index);
}

const QString &SampleVocabulary::commonWord(SampleRandom &random) const
{
    // Skip the shortest function words at the very top: glosses and titles read better without them.
    const int first = std::min(40, m_headSize / 4);
    // The remaining head words are equally likely here, unlike in word(). A head of 100 words
    // would skip 25; from 160 words on, 40 are skipped.
    return m_words.at(first + int(random.below(quint32(m_headSize - first))));
}

QString SampleVocabulary::sentence(SampleRandom &random, const QStringList &names, int minWords, int maxWords) const
{
    // Counts picks, not words: a phrase is one pick, so the text can hold more words than
    // maxWords.
    const int count = random.range(minWords, maxWords);
    QString text;
    text.reserve(count * 8);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += random.chance(0.07) ? QStringLiteral(", ") : QStringLiteral(" ");
        // One roll selects the source: 1.5% a phrase, 1% a name, 0.5% a place, the rest a word by
        // frequency. With no names, a roll of 0.02 falls through to the places, which then get
        // 1.5%.
        const double roll = random.real();
        if (roll < 0.015)
            text += random.pick(m_phrases);
        else if (roll < 0.025 && !names.isEmpty())
            text += random.pick(names);
        else if (roll < 0.03)
            text += random.pick(m_places);
        else
            text += word(random);
    }
    // The text is empty when the count is zero or less; the result is then the end mark alone.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    // About nine in ten sentences end with a full stop, the rest in equal parts with ? and !.
    const double end = random.real();
    text += end < 0.9 ? QLatin1Char('.') : end < 0.95 ? QLatin1Char('?') : QLatin1Char('!');
    return text;
}

QString SampleVocabulary::title(SampleRandom &random, int words) const
{
    QStringList parts;
    for (int i = 0; i < words; ++i) {
        // A copy, since the vocabulary's own word must stay as it is. The head holds no empty
        // words, so w[0] exists.
        QString w = commonWord(random);
        // In Russian only the first word of a title gets a capital, in the other languages each
        // one does.
        if (i == 0 || m_language != QLatin1String("ru"))
            w[0] = w.at(0).toUpper();
        parts.append(w);
    }
    return parts.join(QLatin1Char(' '));
}

QString SampleVocabulary::paragraph(SampleRandom &random, const QStringList &names, int characters) const
{
    QString text;
    text.reserve(characters + 200);
    // Whole sentences are added, so the result may run past the wanted length by part of a
    // sentence; a length of zero or less gives an empty text.
    while (text.size() < characters) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += sentence(random, names, 5, 18);
    }
    return text;
}
