#include "ui/TypedCredential.h"

#include "platform/DialogBase.h"
#include "platform/QtText.h"
#include "util/CodePage.h"

#include <QLineEdit>

std::string GbkRefusalMessage(const std::string& character) {
    return "The character \"" + character +
           "\" cannot be sent to the controller: its code page (GBK) has no such character. "
           "Nothing was sent.";
}

const char* const kHiddenGbkRefusalMessage =
    "A character of the password cannot be sent to the controller: its code page (GBK) has no "
    "such character. Nothing was sent.";

bool TypedTextAsGbk(const CDialogBase& dialog, int controlId, std::string& bytes) {
    const auto* edit = dialog.GetControl<QLineEdit>(controlId);
    const QString typed = edit ? edit->text() : QString();
    std::optional<std::string> encoded = QStringToGbk(typed);
    if (!encoded) {
        // A field that hides what is typed keeps it hidden in the message too.
        const bool hidden = edit && edit->echoMode() != QLineEdit::Normal;
        dialog.MessageBox(hidden ? kHiddenGbkRefusalMessage
                                 : GbkRefusalMessage(FirstCharacterGbkLacks(typed.toStdString())),
                          "ERR", MessageBoxIcon::Error);
        return false;
    }
    bytes = std::move(*encoded);
    return true;
}
