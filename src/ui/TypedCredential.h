#pragma once
// Texts the user types for a controller (user names, passwords) travel in
// the controllers' code page, GBK, so that credentials set with their other
// tools match. ASCII is the same in both.

#include <string>

class CDialogBase;

// The text of the dialog's edit field as GBK bytes. A character GBK lacks is
// refused before anything is sent: a message box names it (unless the field
// hides what is typed), bytes is left as it was, and the result is false.
bool TypedTextAsGbk(const CDialogBase& dialog, int controlId, std::string& bytes);

// The message for a typed character (UTF-8) that GBK lacks.
std::string GbkRefusalMessage(const std::string& character);
// The message when that character is in a field that hides what is typed.
extern const char* const kHiddenGbkRefusalMessage;
