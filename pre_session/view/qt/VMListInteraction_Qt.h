#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class vm_list_interactionClass;
}
class QLabel;
class QPushButton;

// The desktop list: one row per desktop, Connect (or a double click), Cancel,
// and Reset for desktops the broker lets the user reset. Reset answers
// RESULT_NEW_CONNECTION and leaves the dialog open until it is shown again.
class VMListInteraction_Qt : public IndicatedSignInDialog_Qt<VmListInteraction>
{
    Q_OBJECT

public:
    explicit VMListInteraction_Qt(const QString& title);
    ~VMListInteraction_Qt() override;

    void show_interaction() override;
    EResultType result_interaction() const override;

    void set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops) override;
    void set_unlisted_desktops(size_t unlisted) override;
    // The identifier always follows the current row.
    void set_desktop_id(const std::string&) override {}
    std::string desktop_id() override;
    void setViewWindowed(bool windowed) override { m_windowed = windowed; }
    bool getViewWindowed() override { return m_windowed; }
    std::string getSelectedCell() override;

signals:
    void canResetDesktop(bool canReset);

private slots:
    void cell_double_clicked_slot(int row, int column);
    void updateResetButton();
    void resetDesktop();

private:
    std::unique_ptr<Ui::vm_list_interactionClass> m_ui;
    QPushButton* m_reset_button = nullptr;
    // Below the list, shown when the broker offered more desktops than it holds.
    QLabel* m_unlisted_note = nullptr;
    std::vector<std::string> m_desktop_ids;
    std::vector<bool> m_reset_flags;
    bool m_windowed = true;
    EResultType m_result_override = RESULT_NONE;
};
