/*
 * Builds branding from the application name alone, which also serves as the whole about text;
 * callers get it only through the shared interface.
 */
#include "in_session/view/SessionBranding.h"

#include <QCoreApplication>
#include <QLabel>

namespace
{
class PlainBranding : public SessionBranding
{
public:
    explicit PlainBranding(QString name) : m_name(std::move(name)) {}
    QString applicationName() const override { return m_name; }
    QWidget* createAboutContent() const override { return new QLabel(m_name); }
    QWidget* createLoadingScreen() const override
    {
        // Looked up under the "QWidget" context; without a matching translation the English text
        // is shown.
        auto* label = new QLabel(QCoreApplication::translate("QWidget", "Loading ..."));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }

private:
    QString m_name;
};
}  // namespace

std::shared_ptr<const SessionBranding> SessionBranding::plain(const QString& applicationName)
{
    return std::make_shared<PlainBranding>(applicationName);
}
