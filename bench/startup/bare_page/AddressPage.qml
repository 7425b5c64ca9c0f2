import QtQuick

// The first page's look from the same kinds of items the client's page is
// made of, without its logic.
FocusScope {
    id: page
    focus: true

    Image {
        anchors.fill: parent
        source: "background.png"
        fillMode: Image.PreserveAspectCrop
        clip: true
        smooth: true
    }
    Image { source: "logo_white.png"; x: 20; y: 13 }

    Rectangle {
        y: page.height / 3
        width: page.width
        height: Math.max(page.height / 3, content.height + 80)
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#90ffffff" }
            GradientStop { position: 0.5; color: "#90ffffff" }
            GradientStop { position: 1.0; color: "#00ffffff" }
        }
        Column {
            id: content
            anchors.horizontalCenter: parent.horizontalCenter
            y: 40
            spacing: 13
            Text {
                text: "Welcome to Halvane Vorix<sup>®</sup> Client"
                textFormat: Text.RichText
                font.family: "DejaVu Sans"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#ff4d4d4d"
            }
            Rectangle {
                width: 710
                height: fields.height + 40
                color: "#7fffffff"
                radius: 3
                Grid {
                    id: fields
                    x: 20
                    y: 20
                    columns: 2
                    rowSpacing: 13
                    columnSpacing: 13
                    verticalItemAlignment: Grid.AlignVCenter
                    Label { text: "Host Address:"; font.weight: Font.DemiBold }
                    Field { id: address; hint: "e.g. broker.example.com"; focus: true }
                    Label {
                        text: "<font color=#009900><b><sup>*</sup></font></b>Connection Name:"
                        textFormat: Text.RichText
                        font.weight: Font.DemiBold
                    }
                    Field { hint: "e.g. My Work Windows 7 Machine" }
                    Item { width: 1; height: 1 }
                    Label {
                        text: "<font color=#009900><b><sup>*</sup></b></font>optional: a name to identify your profile"
                        textFormat: Text.RichText
                        font.italic: true
                        font.pixelSize: 12
                    }
                    Item { width: 1; height: 1 }
                    Row {
                        spacing: 13
                        Image { id: box; source: "chkbox_unchecked.png" }
                        Label { text: "Connect to Vorix Remote Workstation card"; anchors.verticalCenter: box.verticalCenter }
                    }
                    Item { width: 1; height: 1 }
                    Row {
                        spacing: 13
                        Button { text: "NEXT"; opacity: address.text.length > 0 ? 1.0 : 0.5 }
                        Button { text: "SAVE"; opacity: 0.5 }
                    }
                }
            }
            Image { source: "menu_icon.png" }
        }
    }
    Component.onCompleted: address.forceActiveFocus()
}
