#pragma once
// Texts the user types for a controller (user names, passwords) travel in
// the controllers' code page, GBK, so that credentials set with their other
// tools match. ASCII is the same in both.

#include <cstddef>
#include <string>

class CDialogBase;

// A text's length byte on the wire: longer texts cannot be sent as they are.
inline constexpr size_t kMaxWireTextBytes = 255;

// The text of the dialog's edit field as GBK bytes. A text that cannot be
// sent is refused before anything is sent, naming the field by its label: a
// character GBK lacks (named unless the field hides what is typed) or more
// than 255 bytes. A message box says why, bytes is left as it was, and
// the result is false.
bool TypedTextAsGbk(const CDialogBase& dialog, int controlId, int labelId, std::string& bytes);

// The message for a typed character (UTF-8) that GBK lacks, naming the
// field of this label.
std::string GbkRefusalMessage(const std::string& character, const std::string& label);
// The message when that character is in a field that hides what is typed.
std::string HiddenGbkRefusalMessage(const std::string& label);
// The message for a text too long for the wire, in the field of this label.
std::string TooLongRefusalMessage(const std::string& label);
