#include "app/Settings.h"

#include "app/ApplicationServices.h"
#include "core/PropertyChange.h"

#include <algorithm>

namespace {

const QString g_keyZoomFactor = QStringLiteral("zoomFactor");
const QString g_keyDebugLogsEnabled = QStringLiteral("debugLogsEnabled");
const QString g_keyDefaultScale = QStringLiteral("defaultScale");
const QString g_keyDebugSaveBookArchivesDir = QStringLiteral("debugSaveBookArchivesDir");
const QString g_keySiteUrl = QStringLiteral("Site/Url");
const QString g_keySearchTimeLimit = QStringLiteral("Search/TimeLimit");
constexpr int g_defaultSearchTimeLimit = 10;
// A day: the milliseconds stay within an int.
constexpr int g_maxSearchTimeLimit = 86400;
const QString g_keyUseOpenGLES = QStringLiteral("useOpenGLES");
// The key ends in "2" although the property does not: stores written under the old key are ignored.
const QString g_keyEnableHighDpiScaling = QStringLiteral("enableHighDpiScaling2");

} // namespace

Settings::Settings(QObject *parent)
    : QSettings(parent)
    , m_zoomFactor(value(g_keyZoomFactor, 1.0).toDouble())
    , m_debugLogsEnabled(value(g_keyDebugLogsEnabled, false).toBool())
    , m_defaultScale(value(g_keyDefaultScale, 1.0).toDouble())
    , m_debugSaveBookArchivesDir(value(g_keyDebugSaveBookArchivesDir).toString())
    , m_siteUrl(value(g_keySiteUrl).toString())
    , m_searchTimeLimit(std::clamp(value(g_keySearchTimeLimit, g_defaultSearchTimeLimit).toInt(), 0, g_maxSearchTimeLimit))
{
    ApplicationServices::setSearchTimeBudget(m_searchTimeLimit * 1000);
}

void Settings::setSearchTimeLimit(int seconds)
{
    seconds = std::clamp(seconds, 0, g_maxSearchTimeLimit);
    if (seconds == m_searchTimeLimit)
        return;
    m_searchTimeLimit = seconds;
    setValue(g_keySearchTimeLimit, seconds);
    ApplicationServices::setSearchTimeBudget(seconds * 1000);
    emit searchTimeLimitChanged();
}

bool Settings::useOpenGLES() const
{
    return value(g_keyUseOpenGLES, false).toBool();
}

bool Settings::enableHighDpiScaling() const
{
    return value(g_keyEnableHighDpiScaling, true).toBool();
}

void Settings::setZoomFactor(double value)
{
    if (qFuzzyCompare(m_zoomFactor, value))
        return;
    m_zoomFactor = value;
    setValue(g_keyZoomFactor, value);
    emit zoomFactorChanged();
}

void Settings::setColorMode(KestrovaConstants::ColorMode value)
{
    assignAndNotify(this, m_colorMode, value, &Settings::colorModeChanged);
}

void Settings::setShowSanskrit(bool value)
{
    assignAndNotify(this, m_showSanskrit, value, &Settings::showSanskritChanged);
}

void Settings::setShowDiacritic(bool value)
{
    assignAndNotify(this, m_showDiacritic, value, &Settings::showDiacriticChanged);
}

void Settings::setShowWordByWord(bool value)
{
    assignAndNotify(this, m_showWordByWord, value, &Settings::showWordByWordChanged);
}

void Settings::setShowTranslate(bool value)
{
    assignAndNotify(this, m_showTranslate, value, &Settings::showTranslateChanged);
}

void Settings::setShowComment(bool value)
{
    assignAndNotify(this, m_showComment, value, &Settings::showCommentChanged);
}

void Settings::setAdvancedSearch(bool value)
{
    assignAndNotify(this, m_advancedSearch, value, &Settings::advancedSearchChanged);
}

void Settings::setUseOpenGLES(bool value)
{
    if (useOpenGLES() == value)
        return;
    setValue(g_keyUseOpenGLES, value);
    emit useOpenGLESChanged();
}

void Settings::setEnableHighDpiScaling(bool value)
{
    if (enableHighDpiScaling() == value)
        return;
    setValue(g_keyEnableHighDpiScaling, value);
    emit enableHighDpiScalingChanged();
}

void Settings::setDebugLogsEnabled(bool value)
{
    if (m_debugLogsEnabled == value)
        return;
    m_debugLogsEnabled = value;
    setValue(g_keyDebugLogsEnabled, value);
    emit debugLogsEnabledChanged();
}

void Settings::setDefaultScale(double value)
{
    if (qFuzzyCompare(m_defaultScale, value))
        return;
    m_defaultScale = value;
    setValue(g_keyDefaultScale, value);
    emit defaultScaleChanged();
}

void Settings::setDebugSaveBookArchivesDir(const QString &value)
{
    if (m_debugSaveBookArchivesDir == value)
        return;
    m_debugSaveBookArchivesDir = value;
    setValue(g_keyDebugSaveBookArchivesDir, value);
    emit debugSaveBookArchivesDirChanged();
}

void Settings::setSiteUrl(const QString &value)
{
    if (m_siteUrl == value)
        return;
    m_siteUrl = value;
    setValue(g_keySiteUrl, value);
    emit siteUrlChanged();
}

QVariant Settings::get(const QString &key, const QVariant &defaultValue) const
{
    return value(key, defaultValue);
}

QVariant Settings::get(const QString &key) const
{
    return value(key);
}

void Settings::set(const QString &key, const QVariant &value)
{
    setValue(key, value);
}

int Settings::getInt(const QString &key, int defaultValue) const
{
    return value(key, defaultValue).toInt();
}

int Settings::getInt(const QString &key) const
{
    return getInt(key, 0);
}

QString Settings::getString(const QString &key, const QString &defaultValue) const
{
    return value(key, defaultValue).toString();
}

QString Settings::getString(const QString &key) const
{
    return getString(key, QString());
}
