import QtQuick
import QtTest
import "qrc:/qml"

// The common components on their own, with the view's real status and
// error objects in the engine's root context.
Item {
    id: root
    width: 1000
    height: 700

    HalvConstants { id: tc }
    property bool statusShown: false

    Component { id: bubbleMaker; Bubble {} }
    Component { id: gridMaker; CellGrid { tc: root.tcRef; cellItemFunctor: functor } }
    Component {
        id: popupMaker
        Popup { title: "T"; body: "B"; nextButtonTitle: "N"; prevButtonTitle: "P" }
    }
    Component { id: buttonMaker; NettoButton { text: "PRESS" } }
    Component {
        id: scrollMaker
        Item {
            width: 200
            height: 100
            property alias view: view
            property alias bar: bar
            Flickable { id: view; anchors.fill: parent; contentHeight: 50 }
            ScrollBar { id: bar; target: view }
        }
    }
    property var tcRef: tc
    QtObject {
        id: functor
        function getCellText(model) { return model.name }
        function getToolTipText(model) { return model.name }
    }
    function cells(n) {
        var list = []
        for (var i = 0; i < n; ++i)
            list.push({ id: "id" + i, name: "Cell " + i })
        return list
    }

    TestCase {
        name: "Bubble"
        when: windowShown

        function test_textWidth_data() {
            return [
                { tag: "150", unwrapped: 150, wraps: 150 },
                { tag: "199", unwrapped: 199, wraps: 199 },
                { tag: "200", unwrapped: 200, wraps: 150 },
                { tag: "300", unwrapped: 300, wraps: 150 },
                { tag: "399", unwrapped: 399, wraps: 150 },
                { tag: "400", unwrapped: 400, wraps: 250 },
                { tag: "899", unwrapped: 899, wraps: 250 },
                { tag: "900", unwrapped: 900, wraps: 400 },
                { tag: "950", unwrapped: 950, wraps: 400 },
            ]
        }
        function test_textWidth(data) {
            var bubble = createTemporaryObject(bubbleMaker, root)
            compare(bubble.wrapWidth(data.unwrapped), data.wraps)
        }
        function test_wrapsTheShownText() {
            var bubble = createTemporaryObject(bubbleMaker, root, { text: "word ".repeat(60) })
            var shown = findChild(bubble, "bubbleText")
            compare(shown.width, 400)
            verify(shown.lineCount > 1)
        }

        function test_placement_data() {
            return [
                { tag: "no wall", targetX: 300, wall: undefined, keepsLeft: true },
                { tag: "wall far right", targetX: 300, wall: 900, keepsLeft: true },
                { tag: "wall cuts it", targetX: 300, wall: 350, keepsLeft: false },
                { tag: "wall left of the point", targetX: 300, wall: 100, keepsLeft: false },
            ]
        }
        function test_placement(data) {
            var bubble = createTemporaryObject(bubbleMaker, root, { text: "The broker could not be reached", targetX: data.targetX, targetY: 200 })
            if (data.wall !== undefined)
                bubble.rightWall = data.wall
            compare(bubble.y + bubble.height, 200)
            var left = data.targetX - bubble.minSpacingToPoint
            if (data.keepsLeft) {
                compare(bubble.x, left)
            } else {
                var limit = Math.max(data.targetX + bubble.minSpacingToPoint, data.wall)
                compare(bubble.x + bubble.width, limit)
            }
        }
    }

    TestCase {
        name: "CellGrid"
        when: windowShown

        function test_pages_data() {
            return [
                { tag: "0", n: 0, pages: 1, pager: false },
                { tag: "1", n: 1, pages: 1, pager: false },
                { tag: "4", n: 4, pages: 1, pager: false },
                { tag: "5", n: 5, pages: 2, pager: true },
                { tag: "8", n: 8, pages: 2, pager: true },
                { tag: "9", n: 9, pages: 3, pager: true },
            ]
        }
        function test_pages(data) {
            var grid = createTemporaryObject(gridMaker, root, { cellListModel: cells(data.n) })
            compare(grid.pageCount, data.pages)
            compare(grid.doPager, data.pager)
            compare(findChild(grid, "pager").visible, data.pager)
            compare(findChild(grid, "cellPages").count, data.pages)
            if (data.n > 0)
                verify(findChild(grid, "cell_Cell 0") !== null)
        }
        function test_clampsWhenTheListShrinks() {
            var grid = createTemporaryObject(gridMaker, root, { cellListModel: cells(9) })
            grid.showPage(2)
            compare(grid.currentPage, 2)
            grid.cellListModel = cells(5)
            tryCompare(grid, "currentPage", 1)
            grid.cellListModel = cells(2)
            tryCompare(grid, "currentPage", 0)
        }
        function test_renameModeAndHScrollBarLoad() {
            var grid = createTemporaryObject(gridMaker, root, { cellListModel: cells(2) })
            grid.editing = true
            grid.cancelEditing()
            verify(!grid.editing)
            var component = Qt.createComponent("qrc:/qml/HScrollBar.qml")
            compare(component.status, Component.Ready)
            var screen = Qt.createComponent("qrc:/qml/HalvaneScreen.qml")
            compare(screen.status, Component.Ready)
            var spinner = Qt.createComponent("qrc:/qml/spinnerProgress.qml")
            compare(spinner.status, Component.Ready)
        }
    }

    TestCase {
        name: "Popup"
        when: windowShown

        SignalSpy { id: nextSpy; signalName: "next" }
        SignalSpy { id: prevSpy; signalName: "prev" }

        // A popup with the keyboard, its answers counted afresh.
        function shownPopup(properties) {
            var popup = createTemporaryObject(popupMaker, root, properties)
            nextSpy.clear(); prevSpy.clear()
            nextSpy.target = popup
            prevSpy.target = popup
            popup.forceActiveFocus()
            return popup
        }
        function test_escape_data() {
            return [
                { tag: "with previous", prev: true, nexts: 0, prevs: 1 },
                { tag: "without previous", prev: false, nexts: 1, prevs: 0 },
            ]
        }
        function test_escape(data) {
            shownPopup({ showPrevButton: data.prev })
            keyClick(Qt.Key_Escape)
            compare(nextSpy.count, data.nexts)
            compare(prevSpy.count, data.prevs)
        }

        function markShown(popup, name) {
            var button = findChild(popup, name)
            var mark = findChild(button, "defaultMark")
            return button.visible && mark.visible
        }
        // A popup opens with the focus on its default answer (a screen
        // reader is told where it is): its focus frame marks it, no button
        // is outlined besides, and Return answers with it.
        function test_theMarkedButtonIsReturnsAnswer_data() {
            return [
                { tag: "one button", prev: false, prevIsDefault: false, marked: "popupNext" },
                { tag: "next is default", prev: true, prevIsDefault: false, marked: "popupNext" },
                { tag: "previous is default", prev: true, prevIsDefault: true, marked: "popupPrev" },
            ]
        }
        function test_theMarkedButtonIsReturnsAnswer(data) {
            var popup = shownPopup({ showPrevButton: data.prev, prevIsDefault: data.prevIsDefault })
            verify(findChild(popup, data.marked).activeFocus)
            verify(!markShown(popup, "popupNext"))
            verify(!markShown(popup, "popupPrev"))
            keyClick(Qt.Key_Return)
            compare(nextSpy.count, data.marked === "popupNext" ? 1 : 0)
            compare(prevSpy.count, data.marked === "popupPrev" ? 1 : 0)
        }
        // With a button focused, Return answers with it and no other button
        // looks like the default.
        function test_aFocusedButtonTakesTheMarkAway() {
            var popup = shownPopup({ showPrevButton: true, prevIsDefault: true })
            keyClick(Qt.Key_Tab)
            verify(findChild(popup, "popupNext").activeFocus)
            verify(!markShown(popup, "popupNext"))
            verify(!markShown(popup, "popupPrev"))
        }
    }

    TestCase {
        name: "NettoButton"
        when: windowShown

        SignalSpy { id: clickSpy; signalName: "clicked" }

        function test_keys_data() {
            return [
                { tag: "Return", key: Qt.Key_Return, clicks: 1 },
                { tag: "Enter", key: Qt.Key_Enter, clicks: 1 },
                { tag: "Space", key: Qt.Key_Space, clicks: 1 },
                { tag: "A", key: Qt.Key_A, clicks: 0 },
                { tag: "Escape", key: Qt.Key_Escape, clicks: 0 },
            ]
        }
        function test_keys(data) {
            var button = createTemporaryObject(buttonMaker, root)
            clickSpy.clear()
            clickSpy.target = button
            button.forceActiveFocus()
            keyClick(data.key)
            compare(clickSpy.count, data.clicks)
        }
        function test_disabledLooksDimmedAndIgnoresClicks() {
            var button = createTemporaryObject(buttonMaker, root)
            clickSpy.clear()
            clickSpy.target = button
            button.disable()
            compare(button.opacity, 0.5)
            mouseClick(button)
            compare(clickSpy.count, 0)
        }
    }

    TestCase {
        name: "ScrollBar"
        when: windowShown

        function test_appearance_data() {
            return [
                { tag: "content fits", content: 50, shown: false },
                { tag: "content as tall", content: 100, shown: false },
                { tag: "content taller", content: 400, shown: true },
            ]
        }
        function test_appearance(data) {
            var item = createTemporaryObject(scrollMaker, root)
            item.view.contentHeight = data.content
            tryCompare(item.bar, "opacity", data.shown ? 1 : 0)
            compare(item.bar.visible, data.shown)
        }
    }
}
