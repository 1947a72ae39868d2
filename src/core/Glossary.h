#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class CborReader;
class CborWriter;
struct GlossaryCategory;

// One glossary of the tree. The same glossary id may stand under several categories, so a glossary is
// named by the pair of its category id and its own id.
struct Glossary
{
    int id = 0;
    int order = 0; // display order, one counter shared with the categories
    QString name;
    QString shortName;
    QString shortNameLC; // search normal form of shortName
    std::weak_ptr<GlossaryCategory> parent;

    // "<category id> <glossary id>"; throws when the glossary is not held by a live category.
    QByteArray getCategoryPairId() const;
};

CborWriter &operator<<(CborWriter &writer, const Glossary &glossary);
CborReader &operator>>(CborReader &reader, Glossary &glossary);

// The list forms: a null pointer is written as a default glossary, and reading makes a new one.
CborWriter &operator<<(CborWriter &writer, const std::shared_ptr<Glossary> &glossary);
CborReader &operator>>(CborReader &reader, std::shared_ptr<Glossary> &glossary);
