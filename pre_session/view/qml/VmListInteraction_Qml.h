#pragma once

#include <QString>

#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qml/DesktopListModel.h"
#include "pre_session/view/qml/QmlPage.h"

// The desktop page: the broker's desktops as a grid, the viewing choice, and
// connect, save and reset.
class VmListInteraction_Qml : public QmlPage, public VmListInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString desktopId READ desktopId NOTIFY desktopIdChanged)
    Q_PROPERTY(bool viewWindowed READ viewWindowed WRITE setViewWindowed NOTIFY viewWindowedChanged)
    Q_PROPERTY(QString selectedCell READ selectedCell WRITE setSelectedCellText NOTIFY selectedCellChanged)
    Q_PROPERTY(bool setEditing READ editing CONSTANT)
    // The note under the grid when the broker offered more desktops than
    // the list holds; empty otherwise.
    Q_PROPERTY(QString unlistedNote READ unlistedNote NOTIFY unlistedNoteChanged)

public:
    VmListInteraction_Qml();
    ~VmListInteraction_Qml() override;

    void setSecurityIndicator(ESecurityLevel, const std::string&) override {}
    ESecurityLevel security_level() const override { return SECURITY_ERROR; }
    std::string security_text() const override { return "dummy"; }

    void set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops) override;
    void set_unlisted_desktops(size_t unlisted) override;
    void set_desktop_id(const std::string& id) override { setDesktopId(QString::fromStdString(id)); }
    std::string desktop_id() override { return m_desktop_id.toStdString(); }
    void setViewWindowed(bool windowed) override;
    bool getViewWindowed() override { return m_windowed; }
    void setEditing(bool editing) override { m_editing = editing; }
    void setSelectedCell(const std::string& name) override { setSelectedCellText(QString::fromStdString(name)); }
    std::string getSelectedCell() override { return m_selected.toStdString(); }

    void show_interaction() override;
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS

    QString desktopId() const { return m_desktop_id; }
    bool viewWindowed() const { return m_windowed; }
    QString selectedCell() const { return m_selected; }
    void setSelectedCellText(const QString& name);
    bool editing() const { return m_editing; }
    QString unlistedNote() const { return m_unlisted_note; }

public slots:
    void onPrevious() { finishPage(RESULT_BACK); }
    void onQuit() { finishPage(RESULT_QUIT); }
    void onConnectToDesktop(const QString& desktop_id);
    void onSave();
    void onResetDesktop(const QString& desktop_id);
    // A click on a cell names the desktop that SAVE and CONNECT act on.
    void onDesktopClicked(const QString& desktop_id) { setDesktopId(desktop_id); }

signals:
    void desktopIdChanged();
    void viewWindowedChanged();
    void selectedCellChanged();
    void unlistedNoteChanged();

private:
    void setDesktopId(const QString& id);

    // A child, so that it outlives the page item that reads it.
    DesktopListModel* m_desktops = new DesktopListModel(this);
    QString m_desktop_id;
    bool m_windowed = true;
    bool m_editing = false;
    QString m_selected;
    QString m_unlisted_note;
};
