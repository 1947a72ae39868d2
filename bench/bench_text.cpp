/*
 * Times two KestrovaText operations with Google Benchmark on one generated HTML section:
 * normalising its plain text for a language, and finding a position in its markup. Both benchmarks
 * share the same cached section and call the same setup before their timed loops. Inputs derived
 * from the section are also computed before the loops, so only the call under test is measured.
 */
#include "core/KestrovaText.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// A book section as the reader gets it: Russian and English paragraphs with IAST terms, verse markup,
// numbered and named entities, footnote links and a list, repeated up to 100 KB (UTF-16 code units).
const QString &section()
{
    // Built once, on the first call, and then shared by reference, so repeated benchmark runs read
    // identical text.
    static const QString html = [] {
        const QString paragraphs[] = {
            QStringLiteral("<p>Шрӣ Кр&#1096;на&nbsp;— <i>Верховная <b>Личность</b></i> Бога, источник всех "
                           "воплощений. Ёлка и йога&nbsp;— слова, знакомые каждому читателю &laquo;Бха̄гаваты&raquo;.</p>"),
            QStringLiteral("<div class=\"verse\"><p><i>dharma-kṣetre kuru-kṣetre</i><br>samavetā yuyutsavaḥ<br>"
                           "māmakāḥ pāṇḍavāś caiva<br>kim akurvata sañjaya</p></div>"),
            QStringLiteral("<p>Dhṛtarāṣṭra said: O Sañjaya, after my sons and the sons of Pāṇḍu assembled in the "
                           "place of pilgrimage at Kurukṣetra, desiring to fight, what did they do?"
                           "<a href=\"#n1\"><strong>1</strong></a></p>"),
            QStringLiteral("<h2>Комментарий&#8212;Глава 1</h2><p>Tom &amp; Jerry &lt;note&gt; <span class=\"x\">"
                           "<em>ātmā</em> и <em>Параматма̄</em></span> — 108 имён.</p>"),
            QStringLiteral("<ol><li>Śrīmad-Bhāgavatam, Песнь 1&hellip;</li><li><strong>Гӣта̄</strong> 2.13</li></ol>"),
        };
        QString text;
        // Only whole paragraphs are appended, so no tag or entity is cut and the text may end
        // slightly above 102400 units; with five paragraphs, i = 5 starts again at the first.
        for (int i = 0; text.size() < 100 * 1024; ++i)
            text += paragraphs[i % std::size(paragraphs)];
        return text;
    }();
    return html;
}

void prepare(benchmark::State &state)
{
    KestrovaText::initTextTables();
    state.SetLabel(QStringLiteral("section %1 UTF-16 units, %2 bytes UTF-8")
                       .arg(section().size())
                       .arg(section().toUtf8().size())
                       .toStdString());
}

void BM_NormalizeText(benchmark::State &state)
{
    prepare(state);
    // The registered argument carries the enum value as an integer.
    const auto language = static_cast<KestrovaConstants::Language>(state.range(0));
    const QString plain = KestrovaText::getPlainText(section(), int(section().size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(KestrovaText::normalizeText(language, plain));
    // A QString unit takes two bytes, hence the factor 2.
    state.SetBytesProcessed(int64_t(state.iterations()) * plain.size() * 2);
}
BENCHMARK(BM_NormalizeText)->Arg(KestrovaConstants::English)->Arg(KestrovaConstants::Russian)->Unit(benchmark::kMillisecond);

// Position as a share of the section's plain text, in percent.
void BM_GetPosition(benchmark::State &state)
{
    prepare(state);
    const QString &html = section();
    const int total = KestrovaText::getAbsolutePosition(html, int(html.size()));
    // With a total of 80000, Arg(50) gives 40000; the 64-bit product avoids overflow, and the
    // lower bound of 1 keeps zero from reaching a ZeroIsInvalid call.
    const int position = std::max(1, int(int64_t(total) * state.range(0) / 100));
    for (auto _ : state)
        benchmark::DoNotOptimize(KestrovaText::getPosition(html, position, KestrovaText::ZeroIsInvalid));
    // Counts only the requested share of the markup, so Arg(50) reports half the bytes per
    // iteration of Arg(100).
    state.SetBytesProcessed(int64_t(state.iterations()) * html.size() * 2 * state.range(0) / 100);
}
BENCHMARK(BM_GetPosition)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
