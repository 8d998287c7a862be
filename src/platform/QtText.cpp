/*
 * Converts wire bytes for display and typed text to GBK, with UTF-8 as the step between both ways.
 */
#include "platform/QtText.h"

#include "util/CodePage.h"
#include "util/WireText.h"

QString WireTextToQString(std::string_view bytes) {
    const std::string shown = DisplayText(bytes);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::optional<std::string> QStringToGbk(const QString& text) {
    return Utf8ToGbk(text.toStdString());
}
