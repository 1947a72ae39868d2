#pragma once

#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"

#include <QFile>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// What the timed benchmarks share: their report lines, the load of the machine beside them, and the texts
// of a library's books as the full-text writer turns them into documents.
namespace kestrova::bench {

inline void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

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
