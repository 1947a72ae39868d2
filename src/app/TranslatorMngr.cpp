#include "app/TranslatorMngr.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

const QString g_keyLanguage = QStringLiteral("Language");
const QString g_programCatalogue = QStringLiteral("Kestrova");

KestrovaConstants::Language systemLanguage(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return KestrovaConstants::English;
    case QLocale::Russian:
        return KestrovaConstants::Russian;
    default:
        qWarning("Unknown system locale");
        return KestrovaConstants::English;
    }
}

} // namespace

TranslatorMngr::TranslatorMngr(Settings *settings, QObject *parent)
    : TranslatorMngr(settings, parent, QLocale::system())
{
}

TranslatorMngr::TranslatorMngr(Settings *settings, QObject *parent, const QLocale &systemLocale)
    : QObject(parent)
    , m_settings(settings)
    , m_qtTranslator(new QTranslator(this))
    , m_translator(new QTranslator(this))
{
    const QVariant stored = m_settings->value(g_keyLanguage);
    if (stored.isValid())
        m_language = KestrovaConstants::languageFromShortString(stored.toString());
    if (m_language == KestrovaConstants::InvalidLanguage)
        m_language = systemLanguage(systemLocale);
    ApplicationServices::setInterfaceLanguage(m_language);

    QLocale::setDefault(QLocale(QLocale::English));
    QCoreApplication::installTranslator(m_qtTranslator);
    QCoreApplication::installTranslator(m_translator);
    loadTranslation();
}

void TranslatorMngr::setLanguage(KestrovaConstants::Language language)
{
    if (language == m_language)
        return;
    m_language = language;
    ApplicationServices::setInterfaceLanguage(m_language);
    m_settings->setValue(g_keyLanguage, KestrovaConstants::languageToShortString(language));
    loadTranslation();
    emit languageChanged();
}

QString TranslatorMngr::translationsDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

void TranslatorMngr::loadTranslation()
{
    const QLocale locale = KestrovaConstants::languageToLocale(m_language);
    QLocale::setDefault(locale);
    const QString directory = translationsDirectory();
    // A failed load empties the translator, so the texts show in their source language.
    if (!m_qtTranslator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), directory, QStringLiteral(".qm")))
        qWarning("RemoteClient::setLanguage: Qt translations load error. translateDir: %s", qUtf8Printable(directory));
    if (!m_translator->load(locale, g_programCatalogue, QStringLiteral("_"), directory, QStringLiteral(".qm")))
        qWarning("RemoteClient::setLanguage: %s translation load error. translateDir: %s",
                 qUtf8Printable(g_programCatalogue), qUtf8Printable(directory));
}
