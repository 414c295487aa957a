#pragma once

#include <QString>

namespace velloran {

// An announcement or help body prepared for display: cleaned HTML and the same content as
// plain text. The empty value has both texts empty.
struct RichContentData {
  QString html;
  QString plainText;
};

// Markdown (when the text holds no HTML start tag) or HTML in; cleaned HTML and plain text out.
RichContentData buildRichContentData(const QString &text);

// A one-line preview of the content: its plain text with every run of white space as one
// space, trimmed.
QString richContentPreview(const QString &text);

// Exposed for tests: the cleaning and plain-text steps on their own.
QString sanitizeRichHtml(const QString &html);
QString plainTextFromHtml(const QString &html);
QString markdownToHtml(const QString &markdown);

}  // namespace velloran
