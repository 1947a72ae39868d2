/*
 * Times sample library generation with Google Benchmark, in memory for the two small sizes and
 * into a temporary directory for the large one. Each benchmark keeps the library made last and
 * passes it to report() after its loop, which turns the statistics into counters beside the time.
 */
#include "SampleLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

void report(benchmark::State &state, const SampleLibrary &library)
{
    const SampleLibraryStats &stats = library.stats();
    qint64 characters = 0;
    int sections = 0;
    for (auto it = stats.charactersPerLanguage.cbegin(); it != stats.charactersPerLanguage.cend(); ++it)
        characters += it.value();
    for (auto it = stats.sectionsPerLanguage.cbegin(); it != stats.sectionsPerLanguage.cend(); ++it)
        sections += it.value();
    state.counters["books"] = stats.books;
    state.counters["sections"] = sections;
    state.counters["Mchars"] = double(characters) / 1e6;
    state.counters["archiveMB"] = double(stats.archiveBytes) / 1e6;
    // The count is for one library, so this flag multiplies it by the iterations before dividing
    // by the time: 2 million characters made 5 times in 4 s give 2.5 million per second.
    state.counters["chars/s"] = benchmark::Counter(double(characters), benchmark::Counter::kIsIterationInvariantRate);
}

// Small sizes in memory: what a test pays for its fixture.
void BM_GenerateInMemory(benchmark::State &state)
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size(state.range(0));
    options.seed = 1;
    // Declared outside the loop so that the last result is still there for report().
    SampleLibrary library;
    for (auto _ : state)
        library = SampleLibrary::generate(options);
    report(state, library);
    state.SetLabel(SampleLibraryOptions::sizeName(options.size).toStdString());
}
BENCHMARK(BM_GenerateInMemory)
    ->Arg(int(SampleLibraryOptions::Size::Tiny))
    ->Arg(int(SampleLibraryOptions::Size::Demo))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The large library (300 books in three languages) streamed to disk, as the update benchmarks use it.
void BM_GenerateLargeToDisk(benchmark::State &state)
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Large;
    options.seed = 1;
    SampleLibrary library;
    for (auto _ : state) {
        // A fresh directory per pass, removed with its files at the end of the pass; creating and
        // removing it are timed too.
        QTemporaryDir dir;
        library = SampleLibrary::generateTo(options, dir.path());
    }
    report(state, library);
    state.SetLabel(library.summary().section(QLatin1Char('\n'), 0, 0).toStdString());
}
BENCHMARK(BM_GenerateLargeToDisk)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Image format plugins and the thread pool want an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows, so whatever remains stops the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
