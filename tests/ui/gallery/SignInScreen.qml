import QtQuick
import Velloran

// The sign-in page as the gate shows it.
AuthScreen {
    objectName: "gallery-sign-in-screen"
}
