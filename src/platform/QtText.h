#pragma once
// Narrow text is in the process locale's character set; it becomes a QString
// only where it meets a widget, and comes back the same way. Texts from the
// wire and texts typed for the wire are bytes in the controllers' code page
// (GBK) and cross the boundary through their own pair of helpers.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

inline QString ToQString(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// A wire text (a controller's device name or CPU ID) as it is shown:
// decoded as GBK, as DisplayText does. Only for display: requests and
// comparisons use the bytes.
QString WireTextToQString(std::string_view bytes);

// A typed text as the GBK bytes a controller stores; none when it holds a
// character GBK lacks. ASCII stays as it is.
std::optional<std::string> QStringToGbk(const QString& text);
