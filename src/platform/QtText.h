#pragma once
// Narrow text is in the process locale's character set; it becomes a QString
// only where it meets a widget, and comes back the same way.

#include <QString>

#include <string>
#include <string_view>

inline QString ToQString(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) {
    return text.toLocal8Bit().toStdString();
}
