#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"

#include <QCoreApplication>
#include <QPixmap>

#include "ui_error_interaction.h"

ErrorInteraction_Qt::ErrorInteraction_Qt(const QString& title, const std::string& text)
    : m_ui(std::make_unique<Ui::error_interactionClass>()), m_title(title)
{
    m_ui->setupUi(this);
    applyLook(Look::Error);
    m_ui->lblErrorMessage->setText(QString::fromStdString(text));
}

ErrorInteraction_Qt::~ErrorInteraction_Qt() = default;

void ErrorInteraction_Qt::applyLook(Look look)
{
    const char* word = "Error";
    const char* icon = ":/bitmaps/bitmaps/error.png";
    if (look == Look::Info)
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Info");
        icon = ":/bitmaps/bitmaps/info.png";
    }
    else if (look == Look::Warning)
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Alert");
        icon = ":/bitmaps/bitmaps/warning48x48.png";
    }
    else
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Error");
    }
    setWindowTitle(m_title + QStringLiteral(" - ") + QCoreApplication::translate("BasicInteractionImpl_Qt", word));
    m_ui->lblImage->setPixmap(QPixmap(QString::fromLatin1(icon)));
}

void ErrorInteraction_Qt::setMsg(const std::string& text, ErrorInteraction::ErrorType type)
{
    switch (type)
    {
    case ERROR_TYPE_INFO:
        applyLook(Look::Info);
        break;
    case ERROR_TYPE_WARNING:
        applyLook(Look::Warning);
        break;
    default:
        applyLook(Look::Error);
        break;
    }
    m_ui->lblErrorMessage->setText(QString::fromStdString(text));
}

void ErrorInteraction_Qt::setOptions(unsigned options)
{
    switch (options & 3u)
    {
    case 1:
        applyLook(Look::Info);
        break;
    case 2:
        applyLook(Look::Warning);
        break;
    default:
        break;
    }
}

void ErrorInteraction_Qt::setErrorMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_ERROR);
}

void ErrorInteraction_Qt::setInfoMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_INFO);
}

void ErrorInteraction_Qt::setWarningMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_WARNING);
}

void ErrorInteraction_Qt::show_interaction()
{
    show();
}

void ErrorInteraction_Qt::hide_interaction()
{
    hide();
}

Interaction::EResultType ErrorInteraction_Qt::result_interaction() const
{
    return BasicInteractionImpl_Qt::result_interaction();
}

bool ErrorInteraction_Qt::isFinished() const
{
    return finishedMark();
}

void ErrorInteraction_Qt::setFinished(bool finished)
{
    setFinishedMark(finished);
}

QString ErrorInteraction_Qt::messageText() const
{
    return m_ui->lblErrorMessage->text();
}
