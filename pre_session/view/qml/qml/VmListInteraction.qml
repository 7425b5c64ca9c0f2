import QtQuick

// The desktops the broker offers, with the viewing choice. A click on a cell
// names the desktop that CONNECT and SAVE act on.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal connectToDesktop(string id)
    signal save
    signal resetDesktop(string id)
    signal previous
    signal desktopClicked(string id)

    readonly property bool busy: statusInteraction.statusVisible
    property bool windowed: true
    property string chosenId
    property bool chosen: false

    function connectChosen() {
        if (!connectButton.enabled)
            return
        errorInteraction.errorVisible = false
        page.connectToDesktop(page.chosenId)
    }

    Component.onCompleted: {
        page.windowed = vmListInteraction.viewWindowed
        grid.forceActiveFocus()
    }
    onWindowedChanged: vmListInteraction.viewWindowed = windowed

    HalvConstants { id: constants }
    QtObject {
        id: functor
        function getCellText(model) {
            return model.name
        }
        function getToolTipText(model) {
            return model.name
        }
        function updateSettings(menuItems, model) {
            return [{ displayText: menuItems[0].displayText, enabled: model.resetAllowed }]
        }
    }

    PageArea {
        id: area
        bandTop: page.logoBottom + constants.nearSpacing
        onClicked: {
            page.forceActiveFocus()
            more.menu.visible = false
            grid.closeSettings()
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
                            text: qsTr("LOGIN SUCCESSFUL")
                            font.weight: Font.DemiBold
                        }
                        NettoText {
                            width: Math.max(grid.width, choices.width)
                            text: qsTr("Please choose your default viewing preference and the desktop you would like to connect to:")
                            wrapMode: Text.Wrap
                        }
                        Row {
                            id: choices
                            spacing: constants.nearSpacing
                            NettoText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Default View:")
                            }
                            NettoButton {
                                id: windowedButton
                                objectName: "windowedButton"
                                text: qsTr("WINDOWED")
                                fontPixelSize: 13
                                pressed: page.windowed
                                onClicked: page.windowed = true
                                KeyNavigation.tab: fullScreenButton
                                KeyNavigation.backtab: backButton
                            }
                            NettoButton {
                                id: fullScreenButton
                                objectName: "fullScreenButton"
                                text: qsTr("FULL-SCREEN")
                                fontPixelSize: 13
                                pressed: !page.windowed
                                onClicked: page.windowed = false
                                KeyNavigation.tab: saveButton
                                KeyNavigation.backtab: windowedButton
                            }
                            NettoButton {
                                id: saveButton
                                objectName: "saveButton"
                                text: qsTr("SAVE")
                                enabled: page.chosen && !page.busy && vmListInteraction.setEditing
                                onClicked: {
                                    errorInteraction.errorVisible = false
                                    page.save()
                                }
                                KeyNavigation.tab: grid
                                KeyNavigation.backtab: fullScreenButton
                            }
                            NettoButton {
                                id: connectButton
                                objectName: "connectButton"
                                text: qsTr("CONNECT")
                                enabled: page.chosen && !page.busy
                                onClicked: page.connectChosen()
                                KeyNavigation.tab: backButton
                                KeyNavigation.backtab: grid
                            }
                        }
                        NettoText { id: gridLabel; text: qsTr("Desktop:") }
                        CellGrid {
                            id: grid
                            objectName: "grid"
                            tc: constants
                            background: page
                            more_menu: more.menu
                            cellListModel: desktopList
                            accessibleName: gridLabel.text
                            cellItemFunctor: functor
                            activeItemId: vmListInteraction.desktopId
                            selectedCell: vmListInteraction.selectedCell
                            onSelectedCellChanged: vmListInteraction.selectedCell = selectedCell
                            settingsMenuItems: [{ displayText: qsTr("Reset"), enabled: true }]
                            onCellSelected: (model) => {
                                page.chosenId = model.id
                                page.chosen = true
                                page.desktopClicked(model.id)
                            }
                            // As the desktop list of the widget view: Return or a
                            // double click connects to the desktop.
                            onCellActivated: (model) => {
                                page.chosenId = model.id
                                page.chosen = true
                                page.connectChosen()
                            }
                            onSettingsItemClicked: (index) => page.resetDesktop(grid.activeSettingsId)
                            // From the desktops to CONNECT first, then round the
                            // page; every pair agrees, since KeyNavigation also
                            // sets the reverse direction of its target.
                            KeyNavigation.tab: connectButton
                            KeyNavigation.backtab: saveButton
                        }
                        NettoText {
                            objectName: "unlistedNote"
                            width: grid.width
                            visible: text.length > 0
                            text: vmListInteraction.unlistedNote
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        readonly property var target: grid.activeItem
                        // Without a desktop of its own the error points at the grid.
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
                    spacing: constants.nearSpacing
                    MoreMenu {
                        id: more
                        objectName: "more"
                        about: aboutPanel
                        enabled: !page.busy
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    // Ends the wait for the network or the card, as Escape does.
                    NettoButton {
                        objectName: "stopButton"
                        text: qsTr("STOP")
                        visible: page.busy
                        onClicked: statusInteraction.cancel()
                    }
                    NettoButton {
                        id: backButton
                        objectName: "backButton"
                        text: qsTr("BACK")
                        enabled: !page.busy
                        onClicked: {
                            errorInteraction.errorVisible = false
                            page.previous()
                        }
                        KeyNavigation.tab: windowedButton
                        KeyNavigation.backtab: connectButton
                    }
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
