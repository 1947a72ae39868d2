#pragma once

#include "core/KestrovaConstants.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>

namespace kestrova::test {

// One catalogue tree of a tab as the catalogue panel puts it together: the categories catalogue, the flat
// proxy the tree control draws, and the helper that owns the tree's ticks.
class CatalogTree
{
public:
    explicit CatalogTree(KestrovaConstants::Language language)
    {
        proxy.setSourceModel(&model);
        model.setLanguage(language);
        model.reload(false);
        helper.setCatalogModel(&model);
        helper.setTreeViewProxyModel(&proxy);
        helper.setLanguage(language);
    }

    // The row at a path of "c<category id>", "b<book id>" and "s<section code>" steps joined by '/', each
    // row on the way expanded as the user would; invalid when a step is not there.
    QModelIndex row(const QString &path)
    {
        const QStringList steps = path.split(QLatin1Char('/'));
        int parentRow = -1;
        QModelIndex found;
        for (int depth = 0; depth < steps.size(); ++depth) {
            const QString &step = steps.at(depth);
            using KC = KestrovaConstants;
            const KC::CatalogItemType type = step.startsWith(QLatin1Char('c'))   ? KC::Category
                                             : step.startsWith(QLatin1Char('b')) ? KC::Book
                                                                                 : KC::Section;
            found = {};
            for (int r = parentRow + 1; r < proxy.rowCount() && !found.isValid(); ++r) {
                const QModelIndex index = proxy.index(r, 0);
                const int rowDepth = proxy.data(index, TreeViewProxyModel::DepthRole).toInt();
                if (rowDepth < depth)
                    break;
                if (rowDepth == depth && proxy.data(index, CatalogModelBase::Type).toInt() == int(type)
                    && proxy.data(index, CatalogModelBase::Id).toString() == step.mid(1))
                    found = index;
            }
            if (!found.isValid())
                return {};
            if (depth + 1 < steps.size())
                proxy.expand(found);
            parentRow = found.row();
        }
        return found;
    }

    // "+path" ticks the row, "-path" unticks it, through the proxy as the tree control does.
    bool tick(const QString &step)
    {
        const QModelIndex index = row(step.mid(1));
        return index.isValid()
               && proxy.setCheckState(index, step.startsWith(QLatin1Char('+')) ? Qt::Checked : Qt::Unchecked);
    }

    Qt::CheckState shown(const QString &path)
    {
        const QModelIndex index = row(path);
        return index.isValid() ? Qt::CheckState(proxy.data(index, TreeViewProxyModel::CheckStateRole).toInt())
                               : Qt::CheckState(-1);
    }

    CatalogCategoriesModel model;
    TreeViewProxyModel proxy;
    CatalogTreeHelper helper;
};

} // namespace kestrova::test
