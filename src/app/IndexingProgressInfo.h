#pragma once

#include <QObject>

#include <vector>

class IndexWriterThread;

// The state and progress of the background index writers summed up, for the window title and the
// indexing dialog.
class IndexingProgressInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool indexingActive READ indexingActive NOTIFY indexingActiveChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)
    Q_PROPERTY(int progressInPercent READ progressInPercent NOTIFY progressChanged)

public:
    // Follows the writers the application object lists.
    IndexingProgressInfo(const std::vector<IndexWriterThread *> &writers, QObject *parent);

    bool indexingActive() const { return m_indexingActive; }
    int progress() const { return m_progress; }
    int progressTotal() const { return m_progressTotal; }
    int progressInPercent() const { return m_progressInPercent; }

signals:
    void indexingActiveChanged();
    void progressChanged();
    void progressToTalChanged();

private slots:
    void indexWriterThreadActiveChanged();
    void indexWriterThreadProgressChanged();

private:
    std::vector<IndexWriterThread *> m_writers;
    bool m_indexingActive = false;
    int m_progress = 0;
    int m_progressTotal = 0;
    int m_progressInPercent = 0;
};
