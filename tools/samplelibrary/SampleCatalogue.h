#pragma once

#include "SampleLibrary.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class SampleRandom;

// Per-language texts keyed by language code ("en", "ru", "st").
using SampleTexts = QMap<QString, QString>;

struct SamplePerson
{
    int id = 0;
    QString slug;
    QString photo; // URL path, or empty for a person without a photograph
    int birthdayDay = 0;
    int birthdayMonth = 0;
    int birthdayYear = 0;
    SampleTexts name;
    SampleTexts lastName;
    SampleTexts middleName;
    SampleTexts spiritualName;
    SampleTexts description;
    QStringList roles;
};

struct SampleCategory
{
    int id = 0;
    int parentId = 0;
    int depth = 0;
    int left = 0;
    int right = 0;
    int leftEn = 0;
    int rightEn = 0;
    SampleTexts name;
    QList<int> children; // indexes into the category list
};

// Everything about one book that its archive is written from.
struct SampleBookPlan
{
    SampleBook book;
    quint64 seed = 0;
    bool isArticle = false;
    bool threeLevels = false;
    bool preface = false;
    int archiBookId = 0;
    SampleTexts names;
    SampleTexts shortNames; // missing for a language: the book file leaves "short_name" out
    QList<int> authors;
    QList<int> commentators;
    QList<int> categories;
    QList<int> relatedBooks;
    QList<int> otherPublications;
    QMap<QString, int> translator;
    QMap<QString, int> parentTranslator;
    QMap<QString, int> editor;
    QMap<QString, int> publisher;
    QString coverPath;               // language-independent cover (URL path)
    QMap<QString, QString> coverPaths; // per language; missing = no cover in that language
    // Shape of the section tree: top-level count, children per top-level section, leaves per chapter.
    int topCount = 0;
    int middleMin = 0;
    int middleMax = 0;
    int leafMin = 0;
    int leafMax = 0;
    int targetCharacters = 0; // of entity text per language
};

// An image the library serves: where, and what to draw it from.
struct SampleImagePlan
{
    QString path;
    quint64 seed = 0;
    bool photo = false;
    int width = 0;
    int height = 0;
};

// The catalogues and the plan of every book, made from the options' seed.
class SampleCatalogue
{
public:
    explicit SampleCatalogue(const SampleLibraryOptions &options);

    QJsonArray categoriesJson() const;
    QJsonArray personsJson() const;
    QJsonArray publishersJson() const;
    QJsonArray archiBooksJson() const;

    const QList<SampleBookPlan> &plans() const { return m_plans; }
    const QList<SamplePerson> &persons() const { return m_persons; }
    const QList<SampleCategory> &categories() const { return m_categories; }
    int publisherCount() const { return int(m_publishers.size()); }
    int archiBookCount() const { return int(m_archiBooks.size()); }
    // Names that recur in the texts of every book of the language.
    QStringList recurringNames(const QString &language) const;
    QList<SampleImagePlan> images() const;

    static QStringList languages(); // "en", "ru", "st"

private:
    void makeCategories(SampleRandom &random, int count);
    void makePersons(SampleRandom &random, int count);
    void makePublishers(SampleRandom &random, int count);
    void makeArchiBooks(SampleRandom &random, int count);
    void makeBooks(SampleRandom &random, int count);
    QList<int> personsWithRole(const QString &role) const;

    SampleLibraryOptions m_options;
    QList<SampleCategory> m_categories;
    QList<SamplePerson> m_persons;
    QList<SampleTexts> m_publishers;     // id = index + 1
    QList<SampleTexts> m_archiBooks;     // id = index + 1
    QList<SampleBookPlan> m_plans;
};
