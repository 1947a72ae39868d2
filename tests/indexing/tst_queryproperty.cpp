// Random and mutated query texts through the parser and the collector, as both searches set them up: every
// text must end, soon, in a query or in the library's or the program's exception. The bounds that keep
// hostile texts cheap are each reached on the way.

#include "QueryFixture.h"

#include <core/Exception.h>
#include <indexing/QueryCollector.h>
#include <indexing/QueryParser.h>
#include <search/FTSearchSettings.h>

#include "BooleanQuery.h"
#include "Query.h"

#include <QLoggingCategory>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

// Aborts the whole run when one case takes far longer than any query may: a hang is a finding, and the
// case in hand is printed so that it can be replayed.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { watch(); }) {}

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void begin(const std::wstring &text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
        ++m_case;
        m_changed.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            const uint64_t watched = m_case;
            if (m_changed.wait_for(lock, m_limit, [&] { return m_stopping || m_case != watched; }))
                continue;
            fprintf(stderr, "Query still running after %lld s: %s\n", static_cast<long long>(m_limit.count()),
                    QString::fromStdWString(m_text).toUtf8().constData());
            std::abort();
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::wstring m_text;
    uint64_t m_case = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

struct Profile
{
    const char *name;
    bool russian;
    bool fullText;
};

const Profile profiles[] = {
    {"full-text, Russian", true, true},
    {"full-text, English", false, true},
    {"occurrence count, Russian", true, false},
    {"occurrence count, English", false, false},
};

// Queries of every form the language has; the random mutations start from them.
const wchar_t *const seedQueries[] = {
    L"ёлка",
    L"+Ёлки -ель",
    L"\"ёлка зелёная\"~3",
    L"\"kṛṣṇa arjuna\"@5",
    L"\"bhagavad gītā\"/2",
    L"(krishna OR arjuna) AND NOT war",
    L"title:gita^2",
    L"E:yoga*",
    L"*ga",
    L"y?ga~0.5",
    L"[a TO k]",
    L"{b c}^3",
    L"*:*",
    L"a\\:b \\u0434\\u043e\\u043c",
    L"\"one\"@ \"two\"/ \"three\"~",
    L"धर्म",
    L"((arjuna) (krishna))^2",
};

// Characters the lexer and the analyzers treat apart, and some they have never seen.
const std::wstring alphabet = std::wstring(L" \t\n+-!&|()[]{}\":^~@/*?\\0123456789.,uUTOANDR") +
                              L"ёЁелкаРУС" + L"āīūṛṣṇṭḍḥṃ" + L"धर्मकृष्ण" + L"\u3000" + std::wstring(1, L'\0') +
                              std::wstring(1, wchar_t(0x1F600)) + std::wstring(1, wchar_t(0x10FFFF));

std::wstring randomText(std::mt19937 &random)
{
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> coin(0, 9);
    static const wchar_t *const pieces[] = {L" AND ", L" OR ", L" NOT ", L"\\u", L"\\u00e9", L"\\uZZZZ", L"\"",
                                            L"@3", L"/2", L"~0.7", L"^2", L" TO ", L"krishna", L"ёлка", L"the"};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::wstring text;
    for (int i = length(random); i > 0; --i) {
        if (coin(random) == 0)
            text += pieces[piece(random)];
        else
            text += alphabet[pick(random)];
    }
    return text;
}

std::wstring mutated(std::wstring text, std::mt19937 &random)
{
    std::uniform_int_distribution<int> operations(1, 4);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = operations(random); i > 0; --i) {
        std::uniform_int_distribution<std::size_t> at(0, text.size());
        const std::size_t place = at(random);
        switch (kind(random)) {
        case 0:
            text.insert(place, 1, alphabet[pick(random)]);
            break;
        case 1:
            if (place < text.size())
                text.erase(place, 1);
            break;
        case 2:
            if (place < text.size())
                text[place] = alphabet[pick(random)];
            break;
        default:
            text.insert(place, text.substr(0, place));
            break;
        }
    }
    return text;
}

std::wstring repeated(const std::wstring &word, int times, const std::wstring &separator = L" ")
{
    std::wstring text;
    for (int i = 0; i < times; ++i)
        text += (i ? separator : L"") + word;
    return text;
}

std::wstring quoted(const std::wstring &text, const std::wstring &suffix = {})
{
    return L"\"" + text + L"\"" + suffix;
}

} // namespace

class TestQueryProperty : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTextEndsInAQueryOrAnError();

private:
    // Outcome of one text: empty when it became a query, else the error's text.
    std::wstring run(const Profile &profile, const std::wstring &text, SpanQueries &collector);

    Lucene::IndexReaderPtr m_russianIndex;
    Lucene::IndexReaderPtr m_englishIndex;
};

void TestQueryProperty::initTestCase()
{
    // Every init logs its time and some queries a warning: thousands of lines that tell nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\ndefault.warning=false"));

    // "ёлка" and "the"-like words in every paragraph make them common; the numbered words are rare.
    std::vector<QueryFixture::Paragraph> russian;
    std::vector<QueryFixture::Paragraph> english;
    for (int i = 0; i < 300; ++i) {
        russian.push_back({i % 7 + 1, L"ёлка зелёная стоит в лесу у дома " + std::to_wstring(i) + L" редкое" +
                                          std::to_wstring(i) + L" ёлка ёлка"});
        english.push_back({i % 7 + 1, L"krishna arjuna yoga gita kṛṣṇa dharma धर्म rare" + std::to_wstring(i) +
                                          L" yoga krishna arjuna"});
    }
    m_russianIndex = QueryFixture::buildIndex(QueryFixture::analyzer(true), russian);
    m_englishIndex = QueryFixture::buildIndex(QueryFixture::analyzer(false), english);
}

std::wstring TestQueryProperty::run(const Profile &profile, const std::wstring &text, SpanQueries &collector)
{
    const Lucene::IndexReaderPtr reader = profile.russian ? m_russianIndex : m_englishIndex;
    const Lucene::AnalyzerPtr analyzer = QueryFixture::analyzer(profile.russian);
    // Not shared with the caller's collector: each text gets the parser's reports afresh.
    auto reports = std::shared_ptr<SpanQueries>(&collector, [](SpanQueries *) {});
    boost::shared_ptr<kestrova::QueryParser> parser;
    if (profile.fullText) {
        parser = kestrova::QueryParser::forFullTextSearch(L"A", analyzer, true, reports, reader);
    } else {
        parser = Lucene::newLucene<kestrova::QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"E", analyzer);
        parser->setAllowLeadingWildcard(true);
        parser->setFrequencyReader(reader);
        parser->setQueryCollector(reports);
    }
    try {
        const Lucene::QueryPtr query = parser->parse(text);
        if (!query)
            return L"null query";
        collector.init(std::make_shared<FTSearchSettings>(), reader);
        query->toString(parser->getField());
        return {};
    } catch (const Lucene::LuceneException &e) {
        return e.getError();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what()).toStdWString();
    }
}

void TestQueryProperty::everyTextEndsInAQueryOrAnError()
{
    Watchdog watchdog(std::chrono::seconds(60));
    std::mt19937 random(20261215);

    std::vector<std::wstring> texts;
    for (const wchar_t *seed : seedQueries)
        texts.emplace_back(seed);
    for (int i = 0; i < 1500; ++i)
        texts.push_back(randomText(random));
    std::uniform_int_distribution<std::size_t> seedPick(0, std::size(seedQueries) - 1);
    for (int i = 0; i < 1500; ++i)
        texts.push_back(mutated(seedQueries[seedPick(random)], random));

    // The hostile texts, each with the bound it must meet.
    const std::vector<std::pair<std::wstring, std::wstring>> hostile = {
        {repeated(L"(", 10000) + L"a", L"too many nested groups (more than 32)"},
        {repeated(L"krishna", 5000), L"too many boolean clauses"},
        // Common words only: searched like any phrase, however long the walk of their matches.
        {quoted(repeated(L"krishna", 5), L"@3"), {}},
        {quoted(repeated(L"rare7", 1001)), L"too many words in one phrase (more than 1000)"},
        {quoted(repeated(L"rare7", 65), L"/5"), L"too many words in one phrase (more than 64)"},
        {L"krishna^" + repeated(L"9", 400, {}), {}},
        {quoted(L"yoga gita", L"@" + repeated(L"9", 400, {})), {}},
    };
    for (const auto &[text, error] : hostile)
        texts.push_back(text);

    std::map<std::wstring, std::wstring> outcomes;
    for (const Profile &profile : profiles) {
        for (const std::wstring &text : texts) {
            watchdog.begin(text);
            SpanQueries collector;
            const std::wstring outcome = run(profile, text, collector);
            QVERIFY2(outcome != L"null query", qPrintable(QString::fromStdWString(text)));
            if (profile.russian == false && profile.fullText)
                outcomes[text] = outcome;
        }
    }

    for (const auto &[text, error] : hostile) {
        const std::wstring &outcome = outcomes[text];
        QVERIFY2(error.empty() ? outcome.empty() : outcome.find(error) != std::wstring::npos,
                 qPrintable(QString::fromStdWString(outcome).left(300)));
    }

    // The collector's own bound, set low: a broad prefix.
    const Profile english = profiles[1];
    SpanQueries fewTerms(5);
    QCOMPARE(QString::fromStdWString(run(english, L"rare*", fewTerms)),
             QStringLiteral("Запрос слишком широкий: с его префиксами и масками совпадает больше 5 слов. "
                            "Добавьте буквы перед «*» или «?»."));
}

QTEST_GUILESS_MAIN(TestQueryProperty)

#include "tst_queryproperty.moc"
