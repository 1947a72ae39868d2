/*
 * Command-line program that serves a sample library over HTTP on 127.0.0.1. main() reads the
 * options, configures the service and opens its port, and only then has prepareLibrary() load or
 * generate the books, because a generated library is given the address the service got. A
 * std::exception thrown on the way is printed and ends the program with code 1; naming neither a
 * library nor a size ends it with 2. When all is set, a summary is printed and the event loop
 * takes over.
 */
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"
#include "core/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTextStream>

#include <memory>

namespace {

// One buffered stream for the whole program: text may wait in it until a flush, so generating a
// library and entering the event loop are both preceded by a flush.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The library of --library and/or --generate: a kept directory is generated once and then read back for as long
// as it is the library asked for (same seed, size and number of books); one generated with other options is
// replaced by a new one, written beside it first so that a failure leaves the old one whole.
std::shared_ptr<const SampleLibrary> prepareLibrary(const QCommandLineParser &args, const QString &baseUrl)
{
    const QString dir = args.value("library");
    // Without --generate the directory must already hold a library; what load() throws goes on to
    // main().
    if (!args.isSet("generate"))
        return std::make_shared<const SampleLibrary>(SampleLibrary::load(dir));

    SampleLibraryOptions options;
    const std::optional<SampleLibraryOptions::Size> size = SampleLibraryOptions::sizeFromName(args.value("generate"));
    if (!size)
        throw Exception(QStringLiteral("Unknown library size \"%1\" (tiny, demo or large)").arg(args.value("generate")));
    options.size = *size;
    // Text that is not a number becomes 0 in both, which for the books means the size's own count.
    options.seed = args.value("seed").toUInt();
    options.books = args.value("books").toInt();
    options.baseUrl = baseUrl;

    // Set only when the directory holds a readable library made with other options; where none can
    // be read, the library is generated in place instead of swapped.
    bool replacing = false;
    if (!dir.isEmpty()) {
        try {
            auto kept = std::make_shared<const SampleLibrary>(SampleLibrary::load(dir));
            const SampleLibraryOptions &made = kept->options();
            // The base URL is not compared: a kept library is reused when the service now runs on
            // another port, and main() prints a note that its covers point elsewhere.
            if (made.seed == options.seed && made.size == options.size && made.bookCount() == options.bookCount())
                return kept;
            replacing = true;
        } catch (const Exception &) {
            // Not generated yet (or left half-written): generate it below.
        }
    }
    out() << "Generating the " << args.value("generate") << " library" << (dir.isEmpty() ? "" : " into ") << dir
          << (replacing ? " (the one there was generated with other options)" : "") << "...\n";
    out().flush();
    if (dir.isEmpty())
        return std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    if (!replacing) {
        QDir().mkpath(dir);
        return std::make_shared<const SampleLibrary>(SampleLibrary::generateTo(options, dir));
    }
    // For a directory demo the new library is written to demo.new and the present one is moved to
    // demo.old, so both exist in full until the swap. Leftovers of an interrupted run are cleared
    // first, as a rename onto an existing directory would fail.
    const QString fresh = dir + QStringLiteral(".new");
    const QString old = dir + QStringLiteral(".old");
    QDir(fresh).removeRecursively();
    QDir(old).removeRecursively();
    QDir().mkpath(fresh);
    SampleLibrary::generateTo(options, fresh);
    // The second rename is tried only after the first has freed the name. Should it fail, the
    // earlier library still stands whole as .old.
    if (!QDir().rename(dir, old) || !QDir().rename(fresh, dir))
        throw Exception(QStringLiteral("Cannot put the new library in place of %1").arg(dir));
    QDir(old).removeRecursively();
    // Loaded anew from the final place: the library generateTo() returned was written under a path
    // that the rename has taken away.
    return std::make_shared<const SampleLibrary>(SampleLibrary::load(dir));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("libraryservice"));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "Local stand-in of the library web service, serving a sample library on 127.0.0.1.\n\n"
        "Faults, given with --fault or POSTed (one a line, or as JSON) to /control/faults (DELETE clears them):\n"
        "  status=CODE  envelope  ratelimit=N[,window=SECONDS][,retry-after=seconds|date|http-date|none]\n"
        "  truncate  garble  wrong-id[=ID]  empty-list  md5-newline  md5-wrong  range-ignored  range-wrong\n"
        "  cut[=BYTES]  stall[,delay=MS]  silent  drop  trickle[=BYTES][,interval=MS]  endless\n"
        "  duplicate-section  language[=CODE] (a book's files name CODE, or no language)\n"
        "each aimed with path=/exact/path or path=/prefix/ or book=ID, limited with count=N (default: no end),\n"
        "and status/envelope answers worded with message=TEXT and code=CODE; status, envelope, silent and drop\n"
        "act after the request has been handled (its change kept) with afterApply=1. Examples:\n"
        "  --fault status=503,path=/base/persons,count=2   --fault ratelimit=5,path=/books/download/,retry-after=date\n"
        "  --fault cut,book=7   --fault stall,delay=700,book=7   --fault trickle=64,interval=500,book=7\n"
        "  --fault md5-newline\n\n"
        "Books marked changed, given with --changed ID[=TIME] or POSTed (one ID[=TIME] a line, or as JSON\n"
        "{\"id\": ID, \"change_time\": TIME}) to /control/changed (GET lists them, DELETE clears them), carry\n"
        "TIME (seconds since the epoch; default: the next second) as their change time, so /books/books?time=T\n"
        "lists them for every T below it and the program loads them again; their archives stay as they were.\n"
        "Example: --changed 7 --changed 12=1767225600\n\n"
        "The Linux update list (/app-update/list/linux/ru, /en, /st) names version 1.0.0 and the service's own\n"
        "release page unless --app-version and --app-link say otherwise. Example: --app-version 9.0.0\n\n"
        "The AI chat's interface answers GET /api/health and POST /api/chat (see ai-chat.md beside the sources);\n"
        "accounts with \"ai_access\": true may use it."));
    args.addHelpOption();
    args.addOptions({
        {"library", "Serve the library in <dir> (with --generate: generate it there first if it holds none).", "dir"},
        {"generate", "Generate a library of <size>: tiny, demo or large.", "size"},
        {"seed", "Seed of the generated library.", "n", "1"},
        {"books", "Number of generated books (0 = the size's own).", "n", "0"},
        {"port", "Port on 127.0.0.1 (0 = any free port).", "port", QString::number(LibraryService::defaultPort)},
        {"accounts", "Accounts config file (JSON); the built-in demo accounts by default.", "file"},
        {"state", "SQLite file for sessions and favourites (kept between runs); in memory by default.", "file"},
        {"fault", "Switch a fault on (repeatable).", "fault"},
        {"changed", "Mark a book changed, at TIME or the next second (repeatable).", "ID[=TIME]"},
        {"app-version", "Version the Linux update list names.", "version", QStringLiteral("1.0.0")},
        {"app-link", "Release address the Linux update list names (default: the service's own page).", "url"},
    });
    args.process(app);
    if (!args.isSet("library") && !args.isSet("generate")) {
        out() << "Give --library DIR or --generate SIZE (see --help).\n";
        return 2;
    }

    // Declared outside the try block, since the summary and the event loop below still need it.
    LibraryService service;
    try {
        // Accounts, state file and faults are set before the port opens, so they are in place for
        // the first request.
        if (args.isSet("accounts"))
            service.setAccounts(ServiceAccounts::load(args.value("accounts")));
        if (args.isSet("state"))
            service.setStatePath(args.value("state"));
        for (const QString &fault : args.values("fault"))
            service.addFault(fault);
        bool portOk = false;
        // Checked as a wide number before the cast to 16 bits, which would turn 70000 into 4464.
        // Text such as abc or -1 fails the conversion itself.
        const uint port = args.value("port").toUInt(&portOk);
        if (!portOk || port > 65535)
            throw Exception(QStringLiteral("Invalid port \"%1\"").arg(args.value("port")));
        // Listen first: a generated library carries the service's own address in its cover addresses.
        if (service.start(static_cast<quint16>(port)) == 0)
            throw Exception(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port));
        service.setLibrary(prepareLibrary(args, service.baseUrl()));
        // Only a loaded library tells a book id from a mistyped one.
        for (const QString &changed : args.values("changed"))
            service.markBookChanged(changed);
        service.setAppUpdate(args.value("app-version"), args.value("app-link"));
    } catch (const std::exception &error) {
        out() << "libraryservice: " << error.what() << "\n";
        return 1;
    }

    // Set by now: a failure to prepare the library has already ended the program above.
    const SampleLibrary &library = *service.library();
    out() << library.summary() << "\n";
    if (library.options().baseUrl != service.baseUrl())
        out() << "Note: the library was generated for " << library.options().baseUrl
              << "; its cover addresses point there.\n";
    out() << "Accounts:\n";
    for (const ServiceAccount &account : service.accounts().accounts())
        out() << "  " << account.email << " (" << account.subscribeLevel << ")\n";
    // Null when there is no demo account, and then no password is printed.
    if (const ServiceAccount *demo = service.accounts().demoAccount())
        out() << "Demo account: " << demo->email << "  password: " << demo->demoPassword << "\n";
    for (const ServiceFault &fault : service.faults())
        out() << "Fault: " << QJsonDocument(fault.toJson()).toJson(QJsonDocument::Compact) << "\n";
    // Kept in a local so that both iterators belong to one map; the books come out by ascending
    // id.
    const QMap<int, qint64> changedBooks = service.changedBooks();
    for (auto it = changedBooks.constBegin(); it != changedBooks.constEnd(); ++it)
        out() << "Changed book: " << it.key() << " at " << it.value() << "\n";
    out() << "Linux update list: version " << service.appUpdateVersion() << ", " << service.appUpdateUrl() << "\n";
    out() << "Library service listening on " << service.baseUrl() << "\n";
    // Without this flush the address could stay in the buffer for as long as the service runs, and
    // a script waiting for the line would not see it.
    out().flush();
    return app.exec();
}
