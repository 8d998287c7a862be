/*
 * Fetches what the user typed into a dialog's edit field as GBK bytes, or tells the user why it
 * cannot be sent. TypedTextAsGbk reads the field, encodes it and then checks the length of the
 * result; either failure picks one of the message builders, and a single message box at the end
 * shows that text. The builders hold no state and only put the words together.
 */
#include "ui/TypedCredential.h"

#include "module/CorvianApp.h"
#include "platform/DialogBase.h"
#include "platform/QtText.h"
#include "res/StringTable.h"
#include "util/CodePage.h"
#include "util/TextUtil.h"

#include <QLineEdit>

namespace {

// A label names its field: "Username:" and "&Old name" name "Username" and
// "Old name".
std::string FieldName(std::string label) {
    std::erase(label, '&');
    // The emptiness test keeps back() valid when a label consists of nothing but colons and
    // spaces. "&New name : " becomes "New name".
    while (!label.empty() && (label.back() == ':' || label.back() == ' '))
        label.pop_back();
    return label;
}

} // namespace

std::string GbkRefusalMessage(const std::string& character) {
    return FormatWithText(TheApp().GetStringOr(IDS_GBK_REFUSED,
                                               "The character \"%s\" cannot be sent to the "
                                               "controller: its code page (GBK) has no such "
                                               "character. Nothing was sent."),
                          character);
}

std::string HiddenGbkRefusalMessage() {
    return TheApp().GetStringOr(IDS_GBK_REFUSED_HIDDEN,
                                "A character of the password cannot be sent to the controller: "
                                "its code page (GBK) has no such character. Nothing was sent.");
}

std::string TooLongRefusalMessage(const std::string& label) {
    return FormatWithText(TheApp().GetStringOr(IDS_TEXT_TOO_LONG,
                                               "%s: the text is longer than 255 bytes in the "
                                               "controller's code page (GBK) and cannot be "
                                               "sent. Nothing was sent."),
                          FieldName(label));
}

bool TypedTextAsGbk(const CDialogBase& dialog, int controlId, int labelId, std::string& bytes) {
    const auto* edit = dialog.GetControl<QLineEdit>(controlId);
    const QString typed = edit ? edit->text() : QString();
    // Encoding comes before the length test because the limit counts GBK bytes, not typed
    // characters: 127 two-byte characters make 254 bytes and pass, 128 make 256 and are refused.
    std::optional<std::string> encoded = QStringToGbk(typed);
    std::string refusal;
    if (!encoded) {
        // A field that hides what is typed keeps it hidden in the message too.
        const bool hidden = edit && edit->echoMode() != QLineEdit::Normal;
        refusal = hidden ? HiddenGbkRefusalMessage()
                         : GbkRefusalMessage(FirstCharacterGbkLacks(typed.toStdString()));
    } else if (encoded->size() > kMaxWireTextBytes) {
        // Its length byte would wrap: the controller would get another text.
        refusal = TooLongRefusalMessage(dialog.GetDlgItemText(labelId));
    } else {
        // The caller's string is written only here. CPasswordPage still gathers its four texts in
        // temporaries, since a later field can be refused after earlier ones were taken.
        bytes = std::move(*encoded);
        return true;
    }
    dialog.MessageBox(refusal, "ERR", MessageBoxIcon::Error);
    return false;
}
