import QtQuick

// Shown while a sign-in phase starts: the activity and any error.
Background {
    id: page
    tc: constants
    Keys.onEscapePressed: statusInteraction.cancel()

    HalvConstants { id: constants }
    HalvaneGradient {
        id: band
        objectName: "band"
        y: page.height / 3
        width: page.width
        height: page.height / 3
        ActivityIndicator {
            id: indicator
            objectName: "activityIndicator"
            anchors.centerIn: parent
            visible: statusInteraction.statusVisible
            spinning: true
        }
        // What is waited for (an address given at start-up being checked),
        // and how to stop it.
        Row {
            anchors.top: indicator.bottom
            anchors.topMargin: constants.nearSpacing
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: constants.nearSpacing
            visible: statusInteraction.statusVisible
            NettoText {
                objectName: "statusText"
                anchors.verticalCenter: parent.verticalCenter
                text: statusInteraction.statusText
            }
            NettoButton {
                objectName: "stopButton"
                text: qsTr("STOP")
                onClicked: statusInteraction.cancel()
            }
        }
        Bubble {
            objectName: "errorBubble"
            text: errorInteraction.message
            visible: errorInteraction.errorVisible
            targetX: indicator.x + indicator.width / 2
            targetY: indicator.y
            rightWall: band.width
        }
    }

    function connectionNameExists(name) {
        if (typeof connectionsList === "undefined")
            return false
        for (var i = 0; i < connectionsList.length; ++i)
            if (connectionsList[i].id === name)
                return true
        return false
    }
}
