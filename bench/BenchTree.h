#pragma once

#include "models/TreeViewProxyModel.h"

#include <QModelIndex>
#include <QString>

#include <functional>

// The catalogue trees as the window shows them, through the tree view proxy.
namespace kestrova::bench {

// The proxy row among the children of the row `parent` (-1: the top level) that `matches` takes; -1 for none.
inline int childRow(const TreeViewProxyModel &proxy, int parent,
                    const std::function<bool(const QModelIndex &index)> &matches)
{
    const int depth = parent < 0 ? -1 : proxy.getData(proxy.index(parent, 0), QStringLiteral("depth")).toInt();
    for (int row = parent + 1; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        const int rowDepth = proxy.getData(index, QStringLiteral("depth")).toInt();
        if (rowDepth <= depth)
            break;
        if (rowDepth == depth + 1 && matches(index))
            return row;
    }
    return -1;
}

} // namespace kestrova::bench
