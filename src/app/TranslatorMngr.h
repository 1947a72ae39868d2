#pragma once

#include "core/KestrovaConstants.h"

#include <QLocale>
#include <QObject>

class QTranslator;
class Settings;

// The interface language: the saved choice, else the system's. The program's texts are written in Russian;
// the catalogues of the other languages, the program's and Qt's own, lie in "translations" beside the
// program.
class TranslatorMngr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    TranslatorMngr(Settings *settings, QObject *parent);
    // The same with the system locale given, in place of the one the environment names.
    TranslatorMngr(Settings *settings, QObject *parent, const QLocale &systemLocale);

    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    void loadTranslation();

    static QString translationsDirectory();

signals:
    void languageChanged();

private:
    Settings *m_settings;
    QTranslator *m_qtTranslator;
    QTranslator *m_translator;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
};
