#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

namespace kestrova::test {

// The program's English catalogue, as the build writes it, installed for as long as the object lives: the texts
// the program translates come out as the English interface shows them. A test that uses it names the folder of
// the built catalogues in KESTROVA_QM_DIR.
class EnglishInterface
{
public:
    EnglishInterface()
    {
        m_installed = m_translator.load(QStringLiteral(KESTROVA_QM_DIR "/Kestrova_en.qm"))
                      && QCoreApplication::installTranslator(&m_translator);
    }
    ~EnglishInterface()
    {
        if (m_installed)
            QCoreApplication::removeTranslator(&m_translator);
    }
    EnglishInterface(const EnglishInterface &) = delete;
    EnglishInterface &operator=(const EnglishInterface &) = delete;

    bool isInstalled() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

} // namespace kestrova::test
