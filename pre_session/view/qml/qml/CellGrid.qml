import QtQuick

// A paged grid of named cells, each with a settings menu. The page that
// holds it hands over its constants (tc), its background and its menu
// (more_menu), which a cell click hides. Its cells come from a list of
// objects, or from a list model offering count, get(row) and find(text);
// only the pages in view make items, so a long list costs its rows, not
// an item each. The keys move the selection (arrows, Home, End) and act on
// it (Return and Enter as a double click, Space as a click); the selected
// cell holds the keyboard focus while the grid has it.
FocusScope {
    id: grid
    property var tc
    property var background
    property var more_menu
    property var cellListModel: []
    readonly property bool rowModel: !!cellListModel && typeof cellListModel.get === "function"
    // Bumped whenever a list model's rows are replaced, so cells re-read them.
    property int revision: 0
    property var cellItemFunctor
    // What a screen reader calls the list: the page's label for it.
    property string accessibleName
    property string activeItemId
    property var activeItem: null
    property var activeSettings: null
    property string activeSettingsId
    property var activeSettingsModel: []
    property bool editing: false
    property var editingItem: null
    property string selectedCell
    // The selected cell's place in the list: names need not be unique, so
    // the place decides which cell is meant. -1 when the selection came as a
    // name only (from outside, or before the list was replaced).
    property int selectedPlace: -1
    // A click already acts on its cell (it opens a saved connection): a
    // double click then acts once, not twice.
    property bool clickActivates: false
    property bool enableSettingsMenu: true
    property var settingsMenuItems: []
    readonly property int perPage: tc.cellColumns * tc.cellRows
    readonly property int count: !cellListModel ? 0 : rowModel ? cellListModel.count : cellListModel.length
    readonly property int pageCount: Math.floor(Math.max(0, count - 1) / perPage) + 1
    readonly property bool doPager: count > perPage
    readonly property alias currentPage: pages.currentIndex
    readonly property real cellsHeight: tc.cellHeight * tc.cellRows + tc.nearSpacing * (tc.cellRows - 1)
    // While a request runs nothing here starts or changes one.
    readonly property bool busy: statusInteraction.statusVisible
    onBusyChanged: if (busy) closeSettings()
    // A click on a cell, or Space on the selected one.
    signal cellClicked(var model)
    // Return on the selected cell, or a double click on a cell.
    signal cellActivated(var model)
    // The selection moved, by a key or a click.
    signal cellSelected(var model)
    signal pageChanged
    signal settingsItemClicked(int index)
    // The rename mode's answer: the new name typed into the edited cell.
    signal editAccepted(string text)

    width: tc.cellWidth * tc.cellColumns + tc.nearSpacing * (tc.cellColumns - 1)
    height: cellsHeight + (doPager ? tc.nearSpacing + pager.height : 0)
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: grid.accessibleName
    Accessible.focusable: true

    // The page the user turned to; a shorter list shows its last page.
    property int shownPage: 0

    function showPage(page) {
        shownPage = Math.max(0, Math.min(page, pageCount - 1))
        pages.currentIndex = shownPage
    }
    // The page that shows a cell item.
    function pageOfCell(cell) {
        return cell ? Math.floor(cell.cellIndex / perPage) : -1
    }
    function itemAt(index) {
        return rowModel ? cellListModel.get(index) : cellListModel[index]
    }
    // The menu closes; activeSettingsId still names its cell for the
    // settingsItemClicked handler.
    function closeSettings() {
        activeSettings = null
    }
    // A settings menu hangs below its cell unless another cell is there: it
    // then stands above the cell, which (in a grid of two rows) is the
    // grid's edge, so an open menu never covers a neighbour.
    function hasCellBelow(index) {
        return index >= 0 && index % perPage < perPage - tc.cellColumns && index + tc.cellColumns < count
    }
    // Below and right of the pointer; left of it only where the window
    // ends on the right.
    function placeTip(area, x, y) {
        var spot = area.mapToItem(grid, x, y)
        var right = spot.x + tc.midSpacing
        var windowRight = grid.mapFromItem(null, grid.Window.width, 0).x
        tip.x = right + tip.width <= windowRight ? right : Math.max(spot.x - tc.midSpacing - tip.width,
                                                                     grid.mapFromItem(null, 0, 0).x)
        tip.y = spot.y + tc.midSpacing
    }
    function hideMoreMenu() {
        if (more_menu)
            more_menu.visible = false
    }
    function proceedEdit() {
        if (!editing || !editingItem)
            return
        editAccepted(editingItem.editText)
        cancelEditing()
    }
    function cancelEditing() {
        editBubble.text = ""
        editing = false
        editingItem = null
    }
    // The objects shown on one page; the list may be a C++ list, not an array.
    function cellsOfPage(page) {
        revision  // a list model's new rows make new cells
        var cells = []
        var end = Math.min(count, (page + 1) * perPage)
        for (var i = page * perPage; i < end; ++i)
            cells.push(itemAt(i))
        return cells
    }
    function cellText(model) {
        return cellItemFunctor ? cellItemFunctor.getCellText(model) : ""
    }
    function select(index) {
        if (index < 0 || index >= count)
            return
        var item = itemAt(index)
        selectedPlace = index
        selectedCell = cellText(item)
        showPage(Math.floor(index / perPage))
        cellSelected(item)
    }
    // The first cell of this name; a list model finds the text itself,
    // without a script call a row.
    function placeOfName(name) {
        revision; count  // new rows, new places
        if (rowModel)
            return cellListModel.find(name)
        for (var i = 0; i < count; ++i)
            if (cellText(cellListModel[i]) === name)
                return i
        return -1
    }
    // The cell Return acts on and the one marked: the place chosen, or for a
    // selection known by name only the first cell of that name.
    readonly property int selectedIndex: selectedPlace >= 0 ? selectedPlace
                                       : selectedCell.length > 0 ? placeOfName(selectedCell) : -1

    // The arrow keys, Home and End move the selection, turning the page when
    // needed; Return and Enter act on the selected cell, Space clicks it.
    Keys.onPressed: (event) => {
        // Escape closes an open settings menu; the grid keeps the keys.
        if (event.key === Qt.Key_Escape && activeSettings !== null) {
            event.accepted = true
            closeSettings()
            return
        }
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            var chosen = selectedIndex
            if (chosen < 0 || busy || editing)
                return
            event.accepted = true
            cellActivated(itemAt(chosen))
            return
        }
        if (event.key === Qt.Key_Space) {
            if (count === 0 || busy || editing)
                return
            event.accepted = true
            if (selectedIndex < 0)
                select(0)
            cellClicked(itemAt(selectedIndex))
            return
        }
        if ((event.key === Qt.Key_Home || event.key === Qt.Key_End) && !busy && count > 0) {
            event.accepted = true
            select(event.key === Qt.Key_Home ? 0 : count - 1)
            return
        }
        var steps = { [Qt.Key_Left]: -1, [Qt.Key_Right]: 1, [Qt.Key_Up]: -tc.cellColumns, [Qt.Key_Down]: tc.cellColumns }
        if (!(event.key in steps) || busy || count === 0)
            return
        event.accepted = true
        var current = selectedIndex
        select(current < 0 ? 0 : Math.max(0, Math.min(count - 1, current + steps[event.key])))
    }

    // A name given from outside names a cell by its text alone.
    onSelectedCellChanged: {
        if (selectedPlace >= 0 && (selectedPlace >= count || cellText(itemAt(selectedPlace)) !== selectedCell))
            selectedPlace = -1
    }
    onCellListModelChanged: selectedPlace = -1

    Connections {
        target: grid.rowModel ? grid.cellListModel : null
        function onModelReset() {
            grid.selectedPlace = -1
            grid.revision++
        }
    }

    ListView {
        id: pages
        objectName: "cellPages"
        width: grid.width
        height: grid.cellsHeight
        orientation: ListView.Horizontal
        interactive: false
        // The selected cell, in here, takes the grid's focus.
        focus: grid.selectedIndex >= 0
        clip: true
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 300
        model: grid.pageCount
        onContentXChanged: grid.pageChanged()
        onCountChanged: grid.showPage(grid.shownPage)
        delegate: Grid {
            id: page
            readonly property int pageIndex: index
            width: grid.width
            height: grid.cellsHeight
            columns: grid.tc.cellColumns
            rowSpacing: grid.tc.nearSpacing
            columnSpacing: grid.tc.nearSpacing
            Repeater {
                model: grid.cellsOfPage(page.pageIndex)
                delegate: cellComponent
            }
        }
    }

    Component {
        id: cellComponent
        Rectangle {
            id: cell
            readonly property var model: modelData
            // The place in the whole list: the page's first place plus the
            // place on the page.
            readonly property int cellIndex: parent ? parent.pageIndex * grid.perPage + index : -1
            readonly property string text: grid.cellText(modelData)
            readonly property bool active: modelData.id === grid.activeItemId
            property alias editText: editField.text
            objectName: "cell_" + text
            width: grid.tc.cellWidth
            height: grid.tc.cellHeight
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#ffffff" }
                GradientStop { position: 0.4; color: "#ffffff" }
                GradientStop { position: 1.0; color: "#dedede" }
            }
            onActiveChanged: if (active) grid.activeItem = cell
            Component.onCompleted: if (active) grid.activeItem = cell
            // The keys come to the grid from here: a screen reader follows
            // the focus from cell to cell.
            focus: cell.cellIndex === grid.selectedIndex
            Accessible.role: Accessible.ListItem
            Accessible.name: cell.text
            Accessible.selectable: true
            Accessible.focusable: true
            Accessible.selected: cell.cellIndex === grid.selectedIndex
            Accessible.onPressAction: if (!grid.busy) grid.select(cell.cellIndex)

            Rectangle {
                id: textArea
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: settings.left
                color: cell.cellIndex === grid.selectedIndex ? "#b024bceb"
                     : (cellMouse.containsMouse && !statusInteraction.statusVisible ? "#3324bceb" : "transparent")
                Image {
                    id: icon
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    source: "VmListInteraction/connection-icon.png"
                }
                Text {
                    objectName: "cellText"
                    anchors.left: icon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: cell.text
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    visible: !editField.visible
                    font.family: grid.tc.labelFontFamily
                    font.pixelSize: grid.tc.labelFontSize
                    color: grid.tc.labelColor
                }
                TextInput {
                    id: editField
                    objectName: "cellEdit"
                    anchors.left: icon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: grid.editing && grid.editingItem === cell
                    text: cell.text
                    maximumLength: 50
                    font.family: grid.tc.labelFontFamily
                    font.pixelSize: grid.tc.labelFontSize
                    onAccepted: grid.proceedEdit()
                    Keys.onEscapePressed: grid.cancelEditing()
                }
                MouseArea {
                    id: cellMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: !statusInteraction.statusVisible
                    // The tip follows the pointer from the moment it enters:
                    // a pointer that comes to rest at once sends no move.
                    onEntered: {
                        tip.text = grid.cellItemFunctor ? grid.cellItemFunctor.getToolTipText(cell.model) : ""
                        grid.placeTip(cellMouse, cellMouse.mouseX, cellMouse.mouseY)
                        tip.state = "visible"
                    }
                    onPositionChanged: (mouse) => grid.placeTip(cellMouse, mouse.x, mouse.y)
                    onExited: tip.state = ""
                    onClicked: {
                        errorInteraction.errorVisible = false
                        tip.state = ""
                        grid.closeSettings()
                        grid.hideMoreMenu()
                        grid.forceActiveFocus()
                        grid.selectedPlace = cell.cellIndex
                        grid.selectedCell = cell.text
                        grid.cellSelected(cell.model)
                        grid.cellClicked(cell.model)
                    }
                    onDoubleClicked: if (!grid.clickActivates) grid.cellActivated(cell.model)
                }
            }
            Rectangle {
                id: settings
                objectName: "settings_" + cell.text
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: Math.max(spinner.width, gear.width) + 2 * grid.tc.nearSpacing
                color: settingsMouse.containsMouse ? "#3324bceb" : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("settings")
                readonly property bool busy: cell.active && statusInteraction.statusVisible
                Image {
                    id: gear
                    anchors.centerIn: parent
                    source: "ConnectionManagerInteraction/inactivegear.png"
                    visible: !settings.busy
                }
                ActivityIndicator {
                    id: spinner
                    anchors.centerIn: parent
                    visible: settings.busy
                    spinning: true
                }
                MouseArea {
                    id: settingsMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: !grid.busy
                    onEntered: {
                        tip.text = qsTr("settings")
                        tip.state = "visible"
                    }
                    onExited: tip.state = ""
                    onClicked: {
                        tip.state = ""
                        if (!grid.enableSettingsMenu)
                            return
                        if (grid.activeSettings === settings) {
                            grid.closeSettings()
                            return
                        }
                        grid.hideMoreMenu()
                        grid.activeSettingsId = cell.model.id
                        grid.activeSettingsModel = grid.cellItemFunctor && grid.cellItemFunctor.updateSettings
                                ? grid.cellItemFunctor.updateSettings(grid.settingsMenuItems, cell.model)
                                : grid.settingsMenuItems
                        grid.activeSettings = settings
                        // The keys come to the grid, so Escape can close it.
                        if (!grid.editing)
                            grid.forceActiveFocus()
                    }
                }
            }
        }
    }

    Dropdown {
        id: settingsMenu
        objectName: "settingsMenu"
        visible: grid.activeSettings !== null
        target: grid.activeSettings
        tabIcon: "ConnectionManagerInteraction/activegear.png"
        alignment: rightAlign
        menuItems: grid.activeSettingsModel
        upward: grid.activeSettings !== null && grid.hasCellBelow(grid.activeSettings.parent.cellIndex)
        x: grid.activeSettings ? grid.activeSettings.mapToItem(grid, 0, 0).x : 0
        y: grid.activeSettings ? grid.activeSettings.mapToItem(grid, 0, 0).y - (upward ? 5 : 0) : 0
        onItemClicked: (index) => {
            if (grid.busy)
                return
            grid.closeSettings()
            grid.settingsItemClicked(index)
        }
    }

    Bubble {
        id: editBubble
        objectName: "editBubble"
        title_text: ""
        closesError: false
        visible: grid.editing && text.length > 0
        targetX: grid.editingItem ? grid.editingItem.mapToItem(grid, grid.editingItem.width / 2, 0).x : unset
        targetY: grid.editingItem ? grid.editingItem.mapToItem(grid, 0, 0).y : unset
        rightWall: grid.width
        onCloseButton: editBubble.text = ""
    }

    Pager {
        id: pager
        objectName: "pager"
        target: pages
        visible: grid.doPager
        width: 100
        height: 20
        anchors.top: pages.bottom
        anchors.topMargin: grid.tc.nearSpacing
        anchors.horizontalCenter: parent.horizontalCenter
        onLeftArrowClicked: { grid.cancelEditing(); grid.showPage(pages.currentIndex - 1) }
        onRightArrowClicked: { grid.cancelEditing(); grid.showPage(pages.currentIndex + 1) }
        onPageClicked: (page) => { grid.cancelEditing(); grid.showPage(page) }
    }

    ToolTip { id: tip; objectName: "cellTip" }

    Rectangle {
        objectName: "focusFrame"
        anchors.fill: pages
        anchors.margins: -3
        color: "transparent"
        border.width: 2
        border.color: grid.tc.focusFrameColor
        radius: 4
        visible: grid.activeFocus
    }
}
