// The view bar's steppers over the open book: section, chapter and verse numbers of the current section.
#include "tabs/OpenBookStatus.h"

#include "core/BookSection.h"
#include "tabs/TabStatus.h"

#include <QMetaObject>
#include <QtDebug>

namespace {

// The callers pass a Level cast to int, so the enum's values have to match this mapping: 0 reads
// the section number, 1 the chapter number, and any other value the verse number.
int numberAt(const BookSection &section, int level)
{
    return level == 0 ? section.numberCodeSection : level == 1 ? section.numberCodeChapter : section.numberCodePoem;
}

// Whether a section belongs to the group of the current one at the level: any section for sections, the
// same section number for chapters, the same section and chapter numbers for verses.
bool sameGroup(const BookSection &section, const BookSection &current, int level)
{
    // With the current section at section 3, chapter 5, an entry at section 3, chapter 6 belongs
    // to the group at the chapter level but not at the verse level.
    return level == 0 || (section.numberCodeSection == current.numberCodeSection
                          && (level == 1 || section.numberCodeChapter == current.numberCodeChapter));
}

} // namespace

// The walks below index the section list from m_currentSectionIndex without further checks, so
// both halves matter: the pointer gives the number to compare with, the bound keeps the index
// usable.
bool OpenBookStatus::hasCurrentIndex() const
{
    return m_currentSection && m_currentSectionIndex < m_bookMngr.sections().size();
}

// 0 stands for no current section as well as for a section that carries no number; the steppers
// treat 0 as unnumbered in either case.
int OpenBookStatus::numberCodeSection() const
{
    return m_currentSection ? m_currentSection->numberCodeSection : 0;
}

int OpenBookStatus::numberCodeChapter() const
{
    return m_currentSection ? m_currentSection->numberCodeChapter : 0;
}

int OpenBookStatus::numberCodePoem() const
{
    return m_currentSection ? m_currentSection->numberCodePoem : 0;
}

// Answers 1 or 0 by walking back from the current section until a smaller positive number turns up
// in the same group.
int OpenBookStatus::hasPrevious(Level level) const
{
    if (!hasCurrentIndex())
        return 0;
    const int lv = static_cast<int>(level);
    const BookSection &current = *m_currentSection;
    const int number = numberAt(current, lv);
    // Only numbers above 0 count as a target, so from 1 or from an unnumbered section there is
    // nothing lower to find and the walk is spared.
    if (number < 2)
        return 0;
    const auto &sections = m_bookMngr.sections();
    // The decrement sits in the condition: the first pass sees the current section, the last one
    // position 0, and the unsigned counter is never tested below zero.
    for (size_t position = m_currentSectionIndex + 1; position-- > 0;) {
        const BookSection &section = *sections[position];
        // Leaving the group ends the search here, whereas goToPrevious passes over such sections
        // and walks on.
        if (!sameGroup(section, current, lv))
            return 0;
        const int other = numberAt(section, lv);
        // Unnumbered sections in between are passed over. Walking back over 2, 0, 1 from the 2,
        // the answer comes at the 1.
        if (other > 0 && other < number)
            return 1;
    }
    return 0;
}

// Mirror of hasPrevious without its lower limit: from an unnumbered section, number 0, any
// positive number later in the group counts as a next one.
int OpenBookStatus::hasNext(Level level) const
{
    if (!hasCurrentIndex())
        return 0;
    const int lv = static_cast<int>(level);
    const BookSection &current = *m_currentSection;
    const int number = numberAt(current, lv);
    const auto &sections = m_bookMngr.sections();
    for (size_t position = m_currentSectionIndex; position < sections.size(); ++position) {
        const BookSection &section = *sections[position];
        if (!sameGroup(section, current, lv))
            return 0;
        if (numberAt(section, lv) > number)
            return 1;
    }
    return 0;
}

// At the section level the whole book is one group, so the search can run back to the first
// section.
int OpenBookStatus::hasPreviouesSection() const
{
    return hasPrevious(Level::Section);
}

int OpenBookStatus::hasNextSection() const
{
    return hasNext(Level::Section);
}

// Chapters are compared within one section number: in chapter 1 of section 2 the answer is 0, even
// when section 1 has chapters.
int OpenBookStatus::hasPreviouesChapter() const
{
    return hasPrevious(Level::Chapter);
}

int OpenBookStatus::hasNextChapter() const
{
    return hasNext(Level::Chapter);
}

// Verses are compared within one section and chapter, so verse 1 has no previous one whatever the
// chapter before it holds.
int OpenBookStatus::hasPreviouesPoem() const
{
    return hasPrevious(Level::Poem);
}

int OpenBookStatus::hasNextPoem() const
{
    return hasNext(Level::Poem);
}

// Moves to the beginning of the previous number, not to the nearest section. In chapters 1, 1, 2,
// 2, from the last entry, the walk skips both 2s, takes the second 1, then replaces it by the
// first and scrolls there.
void OpenBookStatus::goToPrevious(Level level, const char *name)
{
    qDebug("%s", name);
    if (!hasCurrentIndex())
        return;
    const int lv = static_cast<int>(level);
    const BookSection &current = *m_currentSection;
    const int number = numberAt(current, lv);
    const auto &sections = m_bookMngr.sections();
    // The first section of the nearest lower number: met first walking back, replaced by each earlier
    // section of that number, and the walk ends at a still lower one.
    const BookSection *candidate = nullptr;
    for (size_t position = m_currentSectionIndex + 1; position-- > 0;) {
        const BookSection &section = *sections[position];
        const int other = numberAt(section, lv);
        // This also skips the current section itself and the other sections sharing its number,
        // since their number is not lower.
        if (!sameGroup(section, current, lv) || other <= 0 || other >= number)
            continue;
        if (candidate && other < numberAt(*candidate, lv))
            break;
        candidate = &section;
    }
    // Without a candidate the page stays where it is and only the log tells of it.
    if (candidate)
        scrollToSection(candidate->code);
    else
        qWarning("%s: Not found", name);
}

// Takes the first later section of the group with a greater number. In 4, 4, 5, 5, from the first
// 4, it scrolls to the first 5; sections outside the group are skipped without ending the search.
void OpenBookStatus::goToNext(Level level, const char *name)
{
    qDebug("%s", name);
    if (!hasCurrentIndex())
        return;
    const int lv = static_cast<int>(level);
    const BookSection &current = *m_currentSection;
    const int number = numberAt(current, lv);
    const auto &sections = m_bookMngr.sections();
    for (size_t position = m_currentSectionIndex; position < sections.size(); ++position) {
        const BookSection &section = *sections[position];
        if (sameGroup(section, current, lv) && numberAt(section, lv) > number) {
            scrollToSection(section.code);
            return;
        }
    }
    qWarning("%s: Not found", name);
}

// Searches from the start of the book, so a number spread over several sections leads to its first
// one. Chapter and verse numbers repeat across the book and are therefore looked up in the current
// group.
void OpenBookStatus::goToNumber(Level level, int number, const char *name)
{
    qDebug("%s: %d", name, number);
    const int lv = static_cast<int>(level);
    // A section number needs no context; the other levels compare with the current section, which
    // must exist before the loop dereferences it.
    if (level != Level::Section && !m_currentSection)
        return;
    for (const auto &section : m_bookMngr.sections()) {
        // The level is tested first, so a null current section is not dereferenced at the section
        // level.
        const bool inGroup = level == Level::Section || sameGroup(*section, *m_currentSection, lv);
        if (inGroup && numberAt(*section, lv) == number) {
            scrollToSection(section->code);
            return;
        }
    }
    qWarning("%s: Not found", name);
}

void OpenBookStatus::goToPreviousSection()
{
    goToPrevious(Level::Section, "goToPreviousSection");
}

void OpenBookStatus::goToNextSection()
{
    goToNext(Level::Section, "goToNextSection");
}

void OpenBookStatus::goToPreviousChapter()
{
    goToPrevious(Level::Chapter, "goToPreviousChapter");
}

void OpenBookStatus::goToNextChapter()
{
    goToNext(Level::Chapter, "goToNextChapter");
}

void OpenBookStatus::goToPreviousPoem()
{
    goToPrevious(Level::Poem, "goToPreviousPoem");
}

void OpenBookStatus::goToNextPoem()
{
    goToNext(Level::Poem, "goToNextPoem");
}

void OpenBookStatus::goToSection(int numberCodeSection)
{
    goToNumber(Level::Section, numberCodeSection, "goToSection");
}

// The number is relative to the current section number: 3 asked for in section 2 means chapter 3
// of section 2.
void OpenBookStatus::goToChapter(int numberCodeChapter)
{
    goToNumber(Level::Chapter, numberCodeChapter, "goToChapter");
}

void OpenBookStatus::goToPoem(int numberCodePoem)
{
    goToNumber(Level::Poem, numberCodePoem, "goToPoem");
}

// Works without a current section. Repeats are dropped by comparing with the last listed number
// only: 1, 1, 0, 1, 2 gives 1, 2, while a number returning after a different one is listed again.
QVariantList OpenBookStatus::getSectionNumbers() const
{
    QVariantList numbers;
    if (!isBookOpen())
        return numbers;
    for (const auto &section : m_bookMngr.sections()) {
        const int number = section->numberCodeSection;
        if (number != 0 && (numbers.isEmpty() || numbers.back().toInt() != number))
            numbers.append(number);
    }
    return numbers;
}

// Lists the numbers of the unbroken run of sections around the current one that share its group,
// in book order.
QVariantList OpenBookStatus::groupNumbers(Level level) const
{
    QVariantList numbers;
    if (!isBookOpen() || !hasCurrentIndex())
        return numbers;
    const int lv = static_cast<int>(level);
    const auto &sections = m_bookMngr.sections();
    size_t first = m_currentSectionIndex;
    // Goes back to the start of the run. Testing first > 0 beforehand keeps first - 1 from
    // wrapping round at the beginning of the book.
    while (first > 0 && sameGroup(*sections[first - 1], *m_currentSection, lv))
        --first;
    for (size_t position = first; position < sections.size() && sameGroup(*sections[position], *m_currentSection, lv);
         ++position) {
        const int number = numberAt(*sections[position], lv);
        // A verse that spans several sections is listed once for each; chapters are listed once.
        if (number != 0 && (level == Level::Poem || numbers.isEmpty() || numbers.back().toInt() != number))
            numbers.append(number);
    }
    return numbers;
}

QVariantList OpenBookStatus::getChapterNumbers() const
{
    return groupNumbers(Level::Chapter);
}

QVariantList OpenBookStatus::getPoemNumbers() const
{
    return groupNumbers(Level::Poem);
}

// Only asks the page to scroll; the current section and its index are not touched here. The method
// name and argument types are matched at run time, so a rename on the page side would not show up
// as a compile error.
void OpenBookStatus::scrollToSection(const QString &sectionCode)
{
    const TabStatus *tab = tabStatus();
    if (!tab || !tab->pageLogic())
        return;
    // The page logic takes the two nulls as its omitted base script and callback.
    QMetaObject::invokeMethod(tab->pageLogic(), "seekSection", Qt::AutoConnection, Q_ARG(QVariant, sectionCode),
                              Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()));
}
