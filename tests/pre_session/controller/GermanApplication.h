#pragma once

#include <QCoreApplication>
#include <QTranslator>

// An application that shows the client's texts in German, from the catalogue
// the build uses, for as long as it lives.
class GermanApplication
{
public:
    GermanApplication()
    {
        m_loaded = m_german.load("vorix_de", HALV_CATALOGUE_DIR) && QCoreApplication::installTranslator(&m_german);
    }
    ~GermanApplication() { QCoreApplication::removeTranslator(&m_german); }
    bool loaded() const { return m_loaded; }

private:
    int m_argc = 1;
    char m_name[28] = "pre_session_controller_test";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
    QTranslator m_german;
    bool m_loaded = false;
};
