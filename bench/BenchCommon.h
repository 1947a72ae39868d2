#pragma once

#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// What the timed benchmarks share: their private home, their report lines and goals, the load of the machine
// beside them, and the texts of a library's books as the full-text writer turns them into documents.
namespace kestrova::bench {

// Settings and every file the program writes stay in a home of this process's own, removed at its exit; child
// processes started after it share it.
inline void usePrivateHome()
{
    static QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
}

// A private temporary directory, removed with this, whose folders are made as they are asked for.
class ScratchDir
{
public:
    // The folder `name` in it, made.
    QString folder(const QString &name) const
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // The path of `name` in it; nothing is made.
    QString filePath(const QString &name) const { return m_root.filePath(name); }

private:
    QTemporaryDir m_root;
};

inline void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

inline QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

inline double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The goals a run met and missed, each as its report line.
struct Verdicts
{
    QStringList met;
    QStringList missed;

    void check(bool ok, const QString &line) { (ok ? met : missed).append(line); }

    // After a blank line, the goals met and then those missed, one a line below their count.
    void report() const
    {
        say(QString());
        say(QStringLiteral("goals met: %1").arg(met.size()));
        for (const QString &line : met)
            say(QStringLiteral("  %1").arg(line));
        say(QStringLiteral("goals missed: %1").arg(missed.size()));
        for (const QString &line : missed)
            say(QStringLiteral("  %1").arg(line));
    }
};

// Other work on the machine slows the runs down: the report says how busy it was.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// -1 for no values.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::vector<int> bookIds(KestrovaDB &db, KestrovaConstants::Language language)
{
    std::vector<int> ids;
    QSqlQuery q = db.exec(QStringLiteral("SELECT id FROM BookInfo%1 ORDER BY id").arg(int(language)), true);
    while (q.next())
        ids.push_back(q.value(0).toInt());
    return ids;
}

// The texts of one book's documents in the writer's order: the sections in reading order, each with its
// stored text when it has one, one document per paragraph, the title in front of the first.
inline void forEachDocumentText(const std::vector<std::shared_ptr<BookSection>> &sections,
                                const std::vector<std::shared_ptr<BookPart>> &stored,
                                const std::function<void(const QString &)> &take)
{
    std::size_t next = 0;
    for (const auto &section : sections) {
        if (next >= stored.size() || stored[next]->sectionCode != section->code)
            continue;
        const auto &entities = stored[next++]->entities;
        for (std::size_t e = 0; e < entities.size(); ++e) {
            const std::vector<QString> &paragraphs = entities[e]->paragraphs;
            for (std::size_t p = 0; p < paragraphs.size(); ++p)
                take(e == 0 && p == 0 ? section->title + QStringLiteral("\n\n") + paragraphs[p] : paragraphs[p]);
        }
    }
}

} // namespace kestrova::bench
