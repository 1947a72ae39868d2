#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// The limits the fuzzer runs under, so that an input once found to exhaust memory or hang fails here too:
// an allocation past them throws, and an input still running after the time is up ends the program.
constexpr rlim_t g_memoryLimit = rlim_t(2048) << 20;
constexpr unsigned g_secondsPerInput = 30;

bool builtWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
    return __has_feature(address_sanitizer);
#else
    return false;
#endif
}

} // namespace

// Runs a fuzz target's entry over the inputs kept beside it, one file at a time as libFuzzer runs one input:
// every file under the folders named on the command line, in name order. A fault aborts the run; the last
// name printed is the input that caused it.
int main(int argc, char **argv)
{
    // The sanitizer reserves terabytes of address space for itself and has its own allocation limit.
    if (!builtWithAddressSanitizer()) {
        const rlimit limit{g_memoryLimit, g_memoryLimit};
        setrlimit(RLIMIT_DATA, &limit);
    }
    LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        QStringList paths;
        QDirIterator files(QString::fromLocal8Bit(argv[i]), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths << files.next();
        paths.sort();
        for (const QString &path : std::as_const(paths)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                fprintf(stderr, "Cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
                return 1;
            }
            const QByteArray input = file.readAll();
            fprintf(stderr, "%s\n", qPrintable(path));
            alarm(g_secondsPerInput);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
            alarm(0);
            ++replayed;
        }
    }
    if (replayed == 0) {
        fprintf(stderr, "No input found under the folders given\n");
        return 1;
    }
    printf("%d inputs replayed\n", replayed);
    return 0;
}
