import QtQuick

// The saved connections: reconnect with a click on a cell, edit or delete
// one through its settings menu, or start a new connection.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal connect(string id)
    signal newConnection
    signal deleteConnection(string id)
    signal editConnection(string id)

    readonly property bool busy: statusInteraction.statusVisible

    // The page opens on its first control, the saved connections; the keys
    // there only move the selection.
    Component.onCompleted: grid.forceActiveFocus()

    // While a saved connection's address is checked, Escape stops the check.
    Keys.onEscapePressed: {
        if (page.busy)
            statusInteraction.cancel()
        else
            grid.cancelEditing()
    }

    HalvConstants { id: constants }
    QtObject {
        id: functor
        function getCellText(model) {
            return model.niceName
        }
        function getToolTipText(model) {
            var text = model.niceName + "\n" + qsTr("URL: ") + model.serverUrl
            if (model.desktopName.length > 0)
                text += "\n" + qsTr("Desktop: ") + model.desktopName
            return text
        }
    }

    PageArea {
        id: area
        bandTop: page.logoBottom + constants.nearSpacing
        onClicked: {
            page.forceActiveFocus()
            more.menu.visible = false
            grid.closeSettings()
            grid.proceedEdit()
        }
        HalvaneGradient {
            id: band
            y: area.bandY(height)
            width: area.bandWidth(content.width + 2 * constants.nearSpacing)
            height: Math.max(page.height / 3, content.height + 2 * constants.largeSpacing)

            Column {
                id: content
                anchors.horizontalCenter: parent.horizontalCenter
                y: constants.largeSpacing
                spacing: constants.nearSpacing

                Text {
                    objectName: "heading"
                    text: "Halvane Vorix<sup>®</sup> Client"
                    textFormat: Text.RichText
                    font.family: constants.labelFontFamily
                    font.pixelSize: constants.h3Size
                    font.weight: Font.DemiBold
                    color: constants.labelColor
                }
                Rectangle {
                    id: panel
                    objectName: "panel"
                    color: "#7fffffff"
                    radius: 3
                    width: inner.width + 2 * constants.midSpacing
                    height: inner.height + 2 * constants.midSpacing
                    Column {
                        id: inner
                        x: constants.midSpacing
                        y: constants.midSpacing
                        spacing: constants.nearSpacing
                        NettoText {
                            id: gridLabel
                            width: grid.width
                            text: qsTr("Reconnect by selecting a previously saved connection:")
                            font.weight: Font.Normal
                            wrapMode: Text.Wrap
                        }
                        CellGrid {
                            id: grid
                            accessibleName: gridLabel.text
                            objectName: "grid"
                            tc: constants
                            background: page
                            more_menu: more.menu
                            cellListModel: connectionsList
                            cellItemFunctor: functor
                            clickActivates: true
                            activeItemId: connectionManagerInteraction.connectionName
                            settingsMenuItems: [{ displayText: qsTr("Edit"), enabled: true },
                                                { displayText: qsTr("Delete"), enabled: true }]
                            // The keys only move the selection: a click, Space,
                            // Return or a double click opens a connection.
                            onCellClicked: (model) => page.connect(model.niceName)
                            onCellActivated: (model) => page.connect(model.niceName)
                            onSettingsItemClicked: (index) => {
                                errorInteraction.errorVisible = false
                                if (index === 0)
                                    page.editConnection(grid.activeSettingsId)
                                else
                                    confirmDelete.visible = true
                            }
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        readonly property var target: grid.activeItem
                        // An error of a connection no longer marked on this page
                        // (the page is new) points at the grid.
                        visible: errorInteraction.errorVisible
                                 && (target === null || grid.pageOfCell(target) === grid.currentPage)
                        targetX: {
                            grid.currentPage; band.width; page.width
                            if (!target)
                                return inner.x + grid.x + grid.width / 2
                            var spot = target.mapToItem(grid, target.width / 2, 0)
                            return inner.x + grid.x + Math.max(0, Math.min(grid.width, spot.x))
                        }
                        targetY: {
                            grid.currentPage; band.height
                            if (!target)
                                return inner.y + grid.y
                            return inner.y + grid.y + target.mapToItem(grid, 0, 0).y
                        }
                        rightWall: inner.x + grid.x + grid.width
                    }
                }
                Row {
                    id: actions
                    spacing: constants.nearSpacing
                    // Where the item goes, from its shown siblings' widths rather
                    // than its own place (which the row sets from that item's width).
                    function widthBefore(item) {
                        var before = 0
                        for (var i = 0; i < children.length && children[i] !== item; ++i)
                            if (children[i].visible)
                                before += children[i].width + spacing
                        return before
                    }
                    MoreMenu {
                        id: more
                        objectName: "more"
                        about: aboutPanel
                        enabled: !page.busy
                        anchors.verticalCenter: parent.verticalCenter
                        onEnabledChanged: if (!enabled) menu.visible = false
                        Connections {
                            target: more.menu
                            function onVisibleChanged() {
                                if (more.menu.visible)
                                    grid.closeSettings()
                            }
                        }
                    }
                    NettoButton {
                        id: newButton
                        objectName: "newConnectionButton"
                        text: qsTr("NEW CONNECTION")
                        enabled: !page.busy
                        onClicked: {
                            errorInteraction.errorVisible = false
                            page.newConnection()
                        }
                    }
                    NettoButton {
                        objectName: "stopButton"
                        text: qsTr("STOP")
                        visible: page.busy
                        onClicked: statusInteraction.cancel()
                    }
                    // Wraps within the panel's width: a longer (translated) text
                    // must not run past it.
                    NettoText {
                        objectName: "statusText"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.busy
                        text: statusInteraction.statusText
                        wrapMode: Text.Wrap
                        width: Math.max(0, panel.width - actions.widthBefore(this))
                    }
                }
            }
        }
    }

    Popup {
        id: confirmDelete
        objectName: "confirmDelete"
        visible: false
        title: qsTr("Confirm delete")
        body: qsTr("Do you really want to delete this saved connection?")
        nextButtonTitle: qsTr("Yes")
        prevButtonTitle: qsTr("No")
        showPrevButton: true
        prevIsDefault: true
        onVisibleChanged: if (visible) confirmDelete.forceActiveFocus()
        onPrev: confirmDelete.visible = false
        onNext: {
            confirmDelete.visible = false
            page.deleteConnection(grid.activeSettingsId)
            if (connectionsList.length === 0)
                page.newConnection()
        }
    }
    About { id: aboutPanel; background: page }
}
