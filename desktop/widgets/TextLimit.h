#pragma once
// A text box that holds no more characters than its column: what is typed or
// pasted beyond that is cut, and the box says so (a tool tip under it), so
// that a cut text is never stored without a word.
class QLineEdit;
class QString;

namespace kv::desktop {

// Limits edit to maxLength characters (0 or less: no limit). A paste or key
// that would go beyond keeps the characters that fit, where they were put.
void SetTextLimit(QLineEdit *edit, int maxLength);
// What the box last said of a cut text; empty while nothing was cut.
QString TextCutNotice(const QLineEdit *edit);

} // namespace kv::desktop
