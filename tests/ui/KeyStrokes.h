#pragma once
// Typing into a widget through real key events, from a short notation:
// plain characters are typed as they stand; a name in braces is one key,
// "^" before it meaning Ctrl held, then "S-" Shift, "A-" Alt and "M-" Meta:
//     "00{BS}{^V}{S-INS}{LEFT}"
// Posted events are handled after every key, as between a person's keys.

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

inline Qt::Key NamedKey(const std::string& name) {
    static const std::map<std::string, Qt::Key> keys{
        {"BS", Qt::Key_Backspace}, {"DEL", Qt::Key_Delete},   {"INS", Qt::Key_Insert},
        {"LEFT", Qt::Key_Left},    {"RIGHT", Qt::Key_Right},  {"HOME", Qt::Key_Home},
        {"END", Qt::Key_End},      {"ENTER", Qt::Key_Return}, {"TAB", Qt::Key_Tab},
        {"SPACE", Qt::Key_Space},  {"A", Qt::Key_A},          {"C", Qt::Key_C},
        {"K", Qt::Key_K},          {"U", Qt::Key_U},          {"V", Qt::Key_V},
        {"X", Qt::Key_X},          {"Y", Qt::Key_Y},          {"Z", Qt::Key_Z},
        {"0", Qt::Key_0},          {"5", Qt::Key_5},          {"MINUS", Qt::Key_Minus},
    };
    const auto found = keys.find(name);
    if (found == keys.end()) {
        ADD_FAILURE() << "no key named " << name;
        return Qt::Key_unknown;
    }
    return found->second;
}

inline void TypeKeys(QWidget* widget, std::string_view strokes) {
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i] != '{') {
            QTest::keyClick(widget, strokes[i]);
        } else {
            const std::size_t close = strokes.find('}', i);
            ASSERT_NE(close, std::string_view::npos) << strokes;
            std::string name(strokes.substr(i + 1, close - i - 1));
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            if (name.size() > 1 && name[0] == '^') {
                modifiers |= Qt::ControlModifier;
                name.erase(0, 1);
            }
            if (name.size() > 2 && name.compare(0, 2, "S-") == 0) {
                modifiers |= Qt::ShiftModifier;
                name.erase(0, 2);
            }
            if (name.size() > 2 && name.compare(0, 2, "A-") == 0) {
                modifiers |= Qt::AltModifier;
                name.erase(0, 2);
            }
            if (name.size() > 2 && name.compare(0, 2, "M-") == 0) {
                modifiers |= Qt::MetaModifier;
                name.erase(0, 2);
            }
            QTest::keyClick(widget, NamedKey(name), modifiers);
            i = close;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
