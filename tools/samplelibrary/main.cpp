/*
 * Reads the options and one target directory from the command line, has SampleLibrary generate the
 * library there and prints a summary with the time taken. The arguments are checked before
 * generation starts. The exit code is 0 on success, 2 with the help text for bad arguments and 1
 * when generation throws an Exception.
 */
#include "SampleLibrary.h"

#include "core/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("samplelibrary"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a deterministic sample library into a directory."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("tiny, demo or large (default demo)."),
                                        QStringLiteral("size"), QStringLiteral("demo"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed (default 1)."), QStringLiteral("seed"),
                                        QStringLiteral("1"));
    const QCommandLineOption booksOption(QStringLiteral("books"), QStringLiteral("Number of books (default: by size)."),
                                         QStringLiteral("count"), QStringLiteral("0"));
    // The defaults for the address and the base time come from a default-built
    // SampleLibraryOptions, so they are not repeated here and cannot drift apart from it.
    const QCommandLineOption baseUrlOption(QStringLiteral("base-url"),
                                           QStringLiteral("Address of the service, carried by cover addresses."),
                                           QStringLiteral("url"), SampleLibraryOptions().baseUrl);
    const QCommandLineOption baseTimeOption(QStringLiteral("base-time"),
                                            QStringLiteral("Books change after this time (seconds since the epoch)."),
                                            QStringLiteral("seconds"), QString::number(SampleLibraryOptions().baseTime));
    parser.addOptions({sizeOption, seedOption, booksOption, baseUrlOption, baseTimeOption});
    parser.addPositionalArgument(QStringLiteral("directory"), QStringLiteral("Where the library is written."));
    // Ends the program by itself on --help and on an unknown option.
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList positional = parser.positionalArguments();
    const auto size = SampleLibraryOptions::sizeFromName(parser.value(sizeOption));
    bool seedOk = false, booksOk = false, timeOk = false;
    SampleLibraryOptions options;
    // The conversions report text that is not a number, and for the seed also a negative one,
    // through the flags; the values are not used until the flags are tested below.
    options.seed = parser.value(seedOption).toUInt(&seedOk);
    options.books = parser.value(booksOption).toInt(&booksOk);
    options.baseTime = parser.value(baseTimeOption).toLongLong(&timeOk);
    options.baseUrl = parser.value(baseUrlOption);
    // Zero books is allowed and is the default, standing for the number that goes with the size.
    // The size has to be tested here because it is dereferenced right after.
    if (positional.size() != 1 || !size || !seedOk || !booksOk || options.books < 0 || !timeOk) {
        err << parser.helpText();
        return 2;
    }
    options.size = *size;
    try {
        QElapsedTimer timer;
        timer.start();
        const SampleLibrary library = SampleLibrary::generateTo(options, positional.first());
        out << library.summary() << "\n"
            << "Written to " << positional.first() << " in " << timer.elapsed() << " ms\n";
    } catch (const Exception &e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
