#include "core/NaturalSort.h"

#include <QCollator>

#include <memory>

namespace {

// QCollator is not safe to share between threads; each thread makes its own on first use.
thread_local std::unique_ptr<QCollator> t_collator;

QCollator &collator()
{
    if (!t_collator) {
        t_collator = std::make_unique<QCollator>();
        t_collator->setCaseSensitivity(Qt::CaseInsensitive);
        t_collator->setNumericMode(true);
    }
    return *t_collator;
}

} // namespace

int NaturalSort::compare(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

bool NaturalSort::lessThan(const QString &a, const QString &b)
{
    return compare(a, b) < 0;
}
