#pragma once

#include <QObject>

#include <map>

class TabStatus;

// The tabs of the run by id. Ids start at 1 and are never given twice in a run.
class TabStatusMngr : public QObject
{
    Q_OBJECT

public:
    explicit TabStatusMngr(QObject *parent = nullptr);
    ~TabStatusMngr() override;

    int add(TabStatus *tab);
    // Null, with a warning, for an id not registered.
    TabStatus *getTab(int id) const;
    void erase(int id);

private:
    int m_lastId = 0;
    std::map<int, TabStatus *> m_tabs;
};
