#pragma once
// The one place every message box of the module goes through. The default
// writes the box to standard error and answers OK (or No for a question), so
// plain C++ code never needs a display; the windowed build installs a function
// that shows a real box, and tests install a recorder that answers at once.

#include <functional>
#include <string>

enum class MessageBoxIcon { None, Error, Information, Question };
enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxResult { Ok, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption; // empty: the application's title
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    const void* owner = nullptr; // the window that owns the box, or none
};

using MessageBoxFunction = std::function<MessageBoxResult(const MessageBoxRequest&)>;

// Replaces the function that shows boxes and returns the previous one; an
// empty function restores the default.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

// The caption of a box asked for without one: the application's name, the
// same in every box. Empty (the default) leaves it to the function.
void SetDefaultMessageBoxCaption(std::string caption);

MessageBoxResult ShowMessageBox(const MessageBoxRequest& request);
