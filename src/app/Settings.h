#pragma once

#include <atomic>

#include "core/KestrovaConstants.h"

#include <QSettings>
#include <QVariant>

// The program's one handle on the platform settings store. Persistent values are written as soon as
// they change; the colour mode, the content-layer switches and the search-scope switch live in memory
// only and start from fixed values at every start.
class Settings : public QSettings
{
    Q_OBJECT
    Q_PROPERTY(double zoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)
    Q_PROPERTY(KestrovaConstants::ColorMode colorMode READ colorMode WRITE setColorMode NOTIFY colorModeChanged)
    Q_PROPERTY(bool showSanskrit READ showSanskrit WRITE setShowSanskrit NOTIFY showSanskritChanged)
    Q_PROPERTY(bool showDiacritic READ showDiacritic WRITE setShowDiacritic NOTIFY showDiacriticChanged)
    Q_PROPERTY(bool showWordByWord READ showWordByWord WRITE setShowWordByWord NOTIFY showWordByWordChanged)
    Q_PROPERTY(bool showTranslate READ showTranslate WRITE setShowTranslate NOTIFY showTranslateChanged)
    Q_PROPERTY(bool showComment READ showComment WRITE setShowComment NOTIFY showCommentChanged)
    Q_PROPERTY(bool advancedSearch READ advancedSearch WRITE setAdvancedSearch NOTIFY advancedSearchChanged)
    Q_PROPERTY(bool useOpenGLES READ useOpenGLES WRITE setUseOpenGLES NOTIFY useOpenGLESChanged)
    Q_PROPERTY(bool enableHighDpiScaling READ enableHighDpiScaling WRITE setEnableHighDpiScaling
                   NOTIFY enableHighDpiScalingChanged)
    Q_PROPERTY(bool debugLogsEnabled READ debugLogsEnabled WRITE setDebugLogsEnabled NOTIFY debugLogsEnabledChanged)
    Q_PROPERTY(double defaultScale READ defaultScale WRITE setDefaultScale NOTIFY defaultScaleChanged)
    Q_PROPERTY(QString debugSaveBookArchivesDir READ debugSaveBookArchivesDir WRITE setDebugSaveBookArchivesDir
                   NOTIFY debugSaveBookArchivesDirChanged)
    // The maker's web site; while it is empty the pages hide every link that leads there.
    Q_PROPERTY(QString siteUrl READ siteUrl WRITE setSiteUrl NOTIFY siteUrlChanged)
    // How many seconds one search may run before it stops and shows what it found so far; 0 for no limit.
    Q_PROPERTY(int searchTimeLimit READ searchTimeLimit WRITE setSearchTimeLimit NOTIFY searchTimeLimitChanged)

public:
    explicit Settings(QObject *parent = nullptr);

    double zoomFactor() const { return m_zoomFactor; }
    KestrovaConstants::ColorMode colorMode() const { return m_colorMode; }
    bool showSanskrit() const { return m_showSanskrit; }
    bool showDiacritic() const { return m_showDiacritic; }
    bool showWordByWord() const { return m_showWordByWord; }
    bool showTranslate() const { return m_showTranslate; }
    bool showComment() const { return m_showComment; }
    bool advancedSearch() const { return m_advancedSearch; }
    bool useOpenGLES() const;
    bool enableHighDpiScaling() const;
    bool debugLogsEnabled() const { return m_debugLogsEnabled; }
    double defaultScale() const { return m_defaultScale; }
    QString debugSaveBookArchivesDir() const { return m_debugSaveBookArchivesDir; }
    QString siteUrl() const { return m_siteUrl; }
    int searchTimeLimit() const { return m_searchTimeLimit; }

    void setZoomFactor(double value);
    void setColorMode(KestrovaConstants::ColorMode value);
    void setShowSanskrit(bool value);
    void setShowDiacritic(bool value);
    void setShowWordByWord(bool value);
    void setShowTranslate(bool value);
    void setShowComment(bool value);
    void setAdvancedSearch(bool value);
    void setUseOpenGLES(bool value);
    void setEnableHighDpiScaling(bool value);
    void setDebugLogsEnabled(bool value);
    void setDefaultScale(double value);
    void setDebugSaveBookArchivesDir(const QString &value);
    void setSiteUrl(const QString &value);
    void setSearchTimeLimit(int seconds);

    Q_INVOKABLE QVariant get(const QString &key, const QVariant &defaultValue) const;
    Q_INVOKABLE QVariant get(const QString &key) const;
    Q_INVOKABLE void set(const QString &key, const QVariant &value);
    Q_INVOKABLE int getInt(const QString &key, int defaultValue) const;
    Q_INVOKABLE int getInt(const QString &key) const;
    Q_INVOKABLE QString getString(const QString &key, const QString &defaultValue) const;
    Q_INVOKABLE QString getString(const QString &key) const;

signals:
    void zoomFactorChanged();
    void colorModeChanged();
    void showSanskritChanged();
    void showDiacriticChanged();
    void showWordByWordChanged();
    void showTranslateChanged();
    void showCommentChanged();
    void advancedSearchChanged();
    void useOpenGLESChanged();
    void enableHighDpiScalingChanged();
    void debugLogsEnabledChanged();
    void defaultScaleChanged();
    void debugSaveBookArchivesDirChanged();
    void siteUrlChanged();
    void searchTimeLimitChanged();

private:
    double m_zoomFactor;
    KestrovaConstants::ColorMode m_colorMode = KestrovaConstants::Dark;
    // Page builders on pool threads read the display toggles while the interface may change them.
    std::atomic<bool> m_showSanskrit = true;
    std::atomic<bool> m_showDiacritic = true;
    std::atomic<bool> m_showWordByWord = true;
    std::atomic<bool> m_showTranslate = true;
    std::atomic<bool> m_showComment = true;
    bool m_advancedSearch = false;
    bool m_debugLogsEnabled;
    double m_defaultScale;
    QString m_debugSaveBookArchivesDir;
    QString m_siteUrl;
    int m_searchTimeLimit;
};
