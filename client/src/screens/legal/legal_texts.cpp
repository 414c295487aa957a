/*
 * Builds the two legal texts from literals and hands them to QML as maps. page() picks a text,
 * walks its sections in order and gives each body twice, plain and as the rich text made by
 * legalBodyRichText. Nothing is cached: each call builds the text and its maps anew.
 */
#include "screens/legal/legal_texts.h"

#include <QJSEngine>
#include <QVariantList>

namespace velloran {

LegalText termsOfService() {
  // Neighbouring literals join into one body, so a line ends only where a line break is written
  // out: the first body has two lines, while the second, also split over two literals, is a single
  // line.
  return {QStringLiteral("服务条款"),
          {{QStringLiteral("1. 接受条款"),
            QStringLiteral("欢迎使用 Velloran。下载、安装或使用本应用，即表示您已阅读并同意本服务条款。\n"
                           "如果您不同意本条款，请立即停止使用本服务。")},
           {QStringLiteral("2. 服务内容"),
            QStringLiteral("Velloran 为您提供网络加速与加密传输服务。我们致力于保持服务的高可用性，"
                           "但不保证服务永不中断或完全没有错误。")},
           {QStringLiteral("3. 禁止用途"),
            QStringLiteral("您同意不将本服务用于以下用途：\n"
                           "• 违反任何适用的法律或法规；\n"
                           "• 发送垃圾信息或发起网络攻击（如 DDoS）；\n"
                           "• 访问、上传或传播违法内容（如儿童性虐待内容或恐怖主义内容）；\n"
                           "• 侵犯他人的知识产权；\n"
                           "• 对本服务进行反向工程或破解。\n"
                           "\n"
                           "一经发现违反上述规定，我们将立即终止您的账户，且不予退款。")},
           {QStringLiteral("4. 免责声明"),
            QStringLiteral("本服务按\"现状\"提供。在法律允许的最大范围内，我们不承担因使用本服务而导致的任何直接、"
                           "间接或附带的损失责任。")},
           {QStringLiteral("5. 退款政策"),
            QStringLiteral("退款以购买凭证为准，或由客服协助处理；虚拟商品一经使用，原则上不予退款。\n"
                           "\n"
                           "独享节点（家庭宽带独享套餐）在开通前可全额退款，开通后不予退款。")}}};
}

LegalText privacyPolicy() {
  return {QStringLiteral("隐私政策"),
          {{QStringLiteral("1. 我们收集的信息"),
            QStringLiteral("为提供 VPN 连接服务，我们仅收集最少的必要信息：\n"
                           "• 账户信息（仅用于身份验证）；\n"
                           "• 流量统计（用于计算套餐用量）；\n"
                           "• 连接时间戳（仅用于故障排查）；\n"
                           "• 设备标识的哈希值（由应用随机生成，不读取任何硬件信息，用于风险控制和防止滥用）。\n"
                           "\n"
                           "我们严格执行无日志政策，绝不记录：\n"
                           "• 您访问的网站；\n"
                           "• DNS 查询；\n"
                           "• 您的真实 IP 地址；\n"
                           "• 任何传输内容。")},
           {QStringLiteral("2. 信息使用"),
            QStringLiteral("我们收集的信息仅用于：\n"
                           "• 维持服务的正常运行\n"
                           "• 处理客户支持请求\n"
                           "• 防止服务被滥用")},
           {QStringLiteral("3. 数据安全"),
            QStringLiteral("我们使用行业标准的加密技术（TLS/AES-256）保护传输中的数据，并对每一台服务器进行安全加固，"
                           "即使遭到物理接触也难以被攻破。")},
           {QStringLiteral("4. 第三方服务"),
            QStringLiteral("本应用可能包含其他公司的 SDK（如支付网关），这些 SDK 可能会收集完成交易所需的设备信息。"
                           "我们绝不会向任何第三方出售您的个人信息。")},
           {QStringLiteral("5. 政策更新"),
            QStringLiteral("我们可能会不时更新本隐私政策。重大变更将通过应用内公告通知您；"
                           "继续使用本服务即表示您接受修订后的政策。")}}};
}

QString legalBodyRichText(const QString &body) {
  // Escaping comes first; done after the replacement, it would turn the inserted break tags into
  // visible text. Two line breaks in a row become two tags, which show as the empty line between
  // paragraphs.
  return QStringLiteral("<div style=\"line-height:170%\">") + body.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>")) +
         QStringLiteral("</div>");
}

LegalContent *LegalContent::create(QQmlEngine *, QJSEngine *) {
  static LegalContent *content = new LegalContent();
  // Each create() returns the same object, so it must stay with C++: an engine that owned it would
  // delete it while the static pointer still refers to it.
  QJSEngine::setObjectOwnership(content, QJSEngine::CppOwnership);
  return content;
}

QVariantMap LegalContent::page(const QString &which) const {
  // Only the exact string "privacy" gives the privacy policy; "tos", an empty name or a misspelt
  // one gives the terms.
  const LegalText text = which == QLatin1String("privacy") ? privacyPolicy() : termsOfService();
  QVariantList sections;
  for (const VelloranLegalSection &s : text.sections) {
    sections.append(QVariantMap{{QStringLiteral("heading"), s.heading},
                                {QStringLiteral("body"), s.body},
                                {QStringLiteral("richBody"), legalBodyRichText(s.body)}});
  }
  return {{QStringLiteral("title"), text.title}, {QStringLiteral("sections"), sections}};
}

}  // namespace velloran
