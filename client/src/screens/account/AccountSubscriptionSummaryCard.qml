import QtQuick
import Velloran

// The card under the profile page's "Subscription" heading: plan and expiry, an "Expired" tag
// or the traffic-reset pill, and the traffic bar with its figures. Stateless: the page
// computes every value.
VelloranSurface {
    id: root
    objectName: "account-subscription-card"
    property string planName: ""
    property real expiredAt: 0
    property real resetDays: 0
    property real usedBytes: 0
    property real totalBytes: 0
    property real trafficValue: 0
    property int replayToken: 0
    property int visualKind: 0
    // The page's animation gate, handed to the traffic bar.
    property bool animationsRunning: true

    readonly property bool isExpired: AccountRules.isExpired(expiredAt)
    readonly property bool showReset: !isExpired && resetDays >= 1
    readonly property bool hasTag: isExpired || showReset
    readonly property var resetCopy: AccountRules.resetCountdownCopy(resetDays, L10n.locale)
    readonly property string expiredText: AccountRules.expiredTagText(L10n.locale)
    readonly property real innerWidth: width - 2 * padX
    readonly property bool compact: AccountRules.headerCompact(innerWidth, UiEnvironment.textScale)
    readonly property bool stacked: hasTag && AccountRules.headerStacked(innerWidth, UiEnvironment.textScale)

    interactive: false
    hoverable: false
    padX: 20
    padY: 20
    implicitHeight: body.implicitHeight + 2 * padY

    Column {
        id: body
        width: root.innerWidth
        spacing: 18

        Item {
            id: header
            objectName: "account-subscription-header"
            width: parent.width
            readonly property real gap: root.compact ? 12 : 20
            readonly property real tagWidth: root.hasTag
                ? Math.min(tagLoader.implicitWidth, 320, root.stacked ? width : (width - gap) / 2) : 0
            height: root.stacked ? tagLoader.height + 10 + identity.height : Math.max(identity.height, tagLoader.height)

            Column {
                id: identity
                objectName: "account-subscription-identity"
                y: root.stacked ? tagLoader.height + 10 : 0
                width: root.stacked || !root.hasTag ? header.width : header.width - header.gap - header.tagWidth
                spacing: 4
                AppText {
                    objectName: "account-subscription-plan-name"
                    width: parent.width
                    text: root.planName
                    textStyle: Theme.data.titleLarge
                    weight: Font.Bold
                    color: Theme.tokens.textPrimary
                }
                AppText {
                    objectName: "account-subscription-expiry"
                    visible: root.expiredAt > 0
                    width: parent.width
                    text: (L10n.texts.accountExpireDate ?? "Expires") + ": " + AccountRules.formatEpoch(root.expiredAt)
                    textStyle: Theme.data.bodySmall
                    color: Theme.tokens.textSecondary
                }
            }
            Loader {
                id: tagLoader
                active: root.hasTag
                x: header.width - width
                width: header.tagWidth
                sourceComponent: root.isExpired ? expiredTag : resetPill
            }
        }

        // Traffic: the bar with its figures, or a note that there is no data.
        Rectangle {
            objectName: "account-subscription-traffic-unavailable"
            visible: root.totalBytes < 1
            width: parent.width
            height: unavailableRow.implicitHeight + 28
            radius: 12
            color: Theme.tokens.surfaceMuted
            Row {
                id: unavailableRow
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "dataUsage"
                    size: 18
                    color: Theme.tokens.textSecondary
                    Accessible.ignored: true
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: body.width - 28 - 28
                    text: L10n.texts.accountTrafficUnavailable ?? "Traffic data is unavailable"
                    textStyle: Theme.data.bodySmall
                    color: Theme.tokens.textSecondary
                }
            }
        }
        Column {
            visible: root.totalBytes >= 1
            width: parent.width
            spacing: 10
            VelloranTrafficProgress {
                width: parent.width
                value: root.trafficValue
                replayToken: root.replayToken
                label: L10n.texts.accountTraffic ?? "Traffic usage"
                visualKind: root.visualKind
                animationsRunning: root.animationsRunning
            }
            Row {
                width: parent.width
                AppText {
                    objectName: "account-subscription-used"
                    width: parent.width / 2
                    text: (L10n.texts.accountUsedTraffic ?? "Used") + ": " + AccountRules.formatBytes(root.usedBytes)
                    textStyle: Theme.data.bodySmall
                    color: Theme.tokens.textSecondary
                }
                AppText {
                    objectName: "account-subscription-total"
                    width: parent.width / 2
                    horizontalAlignment: Text.AlignRight
                    text: (L10n.texts.accountTotalTraffic ?? "Total") + ": " + AccountRules.formatBytes(root.totalBytes)
                    textStyle: Theme.data.bodySmall
                    color: Theme.tokens.textSecondary
                }
            }
        }
    }

    Component {
        id: expiredTag
        Rectangle {
            id: tag
            objectName: "account-subscription-expired-tag"
            implicitWidth: 10 + 16 + 6 + expiredLabel.implicitWidth + 12
            implicitHeight: Math.max(expiredLabel.implicitHeight, 16) + 12
            height: implicitHeight
            radius: 999
            color: Theme.tokens.dangerContainer
            Accessible.role: Accessible.StaticText
            Accessible.name: root.expiredText
            AppIcon {
                id: calendar
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "calendarBusy"
                size: 16
                color: Theme.tokens.danger
            }
            AppText {
                id: expiredLabel
                x: calendar.x + calendar.width + 6
                width: Math.max(0, Math.min(implicitWidth, tag.width - x - 12))
                anchors.verticalCenter: parent.verticalCenter
                text: root.expiredText
                textStyle: Theme.data.bodySmall
                weight: Font.Bold
                color: Theme.tokens.danger
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
    }
    Component {
        id: resetPill
        Rectangle {
            id: pill
            objectName: "account-subscription-reset-countdown"
            readonly property real spacer: L10n.chinese ? 0 : 4
            implicitWidth: 10 + 16 + 6 + title.implicitWidth + spacer + remaining.implicitWidth + 12
            implicitHeight: Math.max(remaining.implicitHeight, 16) + 12
            height: implicitHeight
            radius: 999
            color: Theme.tokens.iconSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: root.resetCopy.full
            AppIcon {
                id: refresh
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "refresh"
                size: 16
                color: Theme.tokens.accentStrong
            }
            // The count stays whole; the lead part gives way with an ellipsis.
            AppText {
                id: title
                objectName: "account-subscription-reset-title"
                x: refresh.x + refresh.width + 6
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, pill.width - x - pill.spacer - remaining.implicitWidth - 12))
                text: root.resetCopy.title
                textStyle: Theme.data.bodySmall
                weight: Font.DemiBold
                color: Theme.tokens.textSecondary
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            AppText {
                id: remaining
                objectName: "account-subscription-reset-remaining"
                x: title.x + title.width + pill.spacer
                anchors.verticalCenter: parent.verticalCenter
                text: root.resetCopy.remaining
                textStyle: Theme.data.bodySmall
                weight: Font.DemiBold
                color: Theme.tokens.textSecondary
                wrapMode: Text.NoWrap
                Accessible.ignored: true
            }
        }
    }
}
