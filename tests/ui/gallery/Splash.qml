import QtQuick
import Velloran

VelloranSplash {}
