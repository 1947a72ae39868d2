import QtQuick
import QtQuick.Layouts

// A stack layout that cross-fades to the page set in currentIndexAnimation: the old page fades out, the new
// one becomes current with the focus, then fades in.
StackLayout {
    id: stack

    property int currentIndexAnimation: 0

    onCurrentIndexAnimationChanged: switchTo(currentIndexAnimation)

    function switchTo(index) {
        if (index < 0 || index >= children.length) {
            console.error("StackLayoutAnimation: Invalid index")
            return
        }
        if (fade.running) {
            if (fade.toIndex === index)
                return
            fade.stop()
        } else if (index === currentIndex) {
            return
        }
        fade.fromItem = children[currentIndex] || null
        fade.toItem = children[index]
        fade.toIndex = index
        fade.start()
    }

    SequentialAnimation {
        id: fade

        property Item fromItem: null
        property Item toItem: null
        property int toIndex: -1

        NumberAnimation {
            target: fade.fromItem
            property: "opacity"
            to: 0
            duration: 200
        }
        ScriptAction {
            script: {
                stack.currentIndex = fade.toIndex
                fade.toItem.opacity = 0
                if (fade.toItem.visible)
                    fade.toItem.forceActiveFocus()
            }
        }
        NumberAnimation {
            target: fade.toItem
            property: "opacity"
            from: 0
            to: 1
            duration: 200
        }
    }
}
